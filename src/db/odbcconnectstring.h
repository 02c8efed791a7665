#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// The connection string of a connection's properties: "DSN=", "UID=", "PWD=", "DRIVER=" each
// only when its value is not empty, then every attribute line, each part followed by ";".
// Nothing is quoted or escaped.
std::string BuildConnectionString(const std::string& dataSource, const std::string& userName,
                                  const std::string& password, const std::string& driver,
                                  const std::vector<std::string>& attributes);

// One "key=value" entry of a connection string, found by its key without regard to letter
// case; `begin` and `end` delimit the value within the string.
struct ConnectionEntry {
    size_t begin = 0;
    size_t end = 0;
};

// The last entry with that key (the driver honours the last), or none.
bool FindConnectionEntry(std::string_view connection, std::string_view key, ConnectionEntry& out);

} // namespace obnovnik
