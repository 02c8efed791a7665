#pragma once

#include <string>
#include <string_view>

namespace obnovnik {

// The file of a local table: folder + name, or the name alone when it is a full path or there
// is no folder. '\' separates like '/', and a name without an extension gets ".db".
std::string TableFilePath(std::string_view folder, std::string_view name);

// One table per file, named after the file: "/tmp/OBProgrami.db" holds "OBProgrami".
std::string TableNameOfFile(std::string_view path);

// A name quoted as an SQL identifier.
std::string QuoteIdentifier(std::string_view name);

} // namespace obnovnik
