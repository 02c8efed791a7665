#pragma once

#include <istream>
#include <map>
#include <string>
#include <string_view>

namespace obnovnik {

// Extension (lower case, without the dot) to MIME type, in the form of /etc/mime.types: a type,
// then its extensions, separated by blanks; "#" starts a comment. A later line wins.
std::map<std::string, std::string> ParseMimeTypes(std::istream& in);

// The system's type for the file's extension, its letter case ignored, or
// "application/octet-stream" when the table has none (or there is no table).
std::string ContentTypeOfFile(std::string_view path);

} // namespace obnovnik
