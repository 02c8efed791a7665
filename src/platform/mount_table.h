#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// One line of a table in the /proc/mounts format, its escapes ("\040" for a blank) decoded.
struct MountEntry {
    std::string source; // "//host/share" for a CIFS mount
    std::string point;
    std::string type;
};

// The lines of the table, in its order; empty when it cannot be read. Lines with fewer than
// three fields are passed over.
std::vector<MountEntry> ReadMountTable(const std::string& path);

// A field of the table with its octal escapes decoded; a '\' not followed by three octal
// digits stays as it is.
std::string DecodeMountField(std::string_view field);

} // namespace obnovnik
