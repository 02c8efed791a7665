/*
 * Maps file names to MIME types through a table parsed from /etc/mime.types. The table is read on
 * the first lookup and kept for the rest of the process. When the file is missing the table is
 * empty, so every lookup falls back to application/octet-stream.
 */
#include "mail/mimetypes.h"

#include "mail/msstrings.h"

#include <fstream>
#include <sstream>

namespace obnovnik {

namespace {

const std::map<std::string, std::string>& SystemTable() {
    // Initialised once, on first use; C++ makes that first initialisation thread-safe.
    static const std::map<std::string, std::string> table = [] {
        std::ifstream in("/etc/mime.types");
        return in ? ParseMimeTypes(in) : std::map<std::string, std::string>{};
    }();
    return table;
}

// The extension after the last dot of the last path component, without the dot.
std::string_view ExtensionOf(std::string_view path) {
    // Both slash kinds separate, so "dir.d/file" has no extension instead of "d/file".
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // "a.tar.gz" gives "gz"; a name ending in a dot, or with none, gives an empty extension.
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

} // namespace

std::map<std::string, std::string> ParseMimeTypes(std::istream& in) {
    std::map<std::string, std::string> table;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t hash = line.find('#');
        // With no "#", hash is npos and the whole line is kept.
        std::istringstream words(line.substr(0, hash));
        std::string type;
        if (!(words >> type)) {
            continue;
        }
        for (std::string ext; words >> ext;) {
            // Plain assignment lets a later line win; only the extension is lowered, the type
            // stays as written.
            table[LowerAscii(ext)] = type;
        }
    }
    return table;
}

std::string ContentTypeOfFile(std::string_view path) {
    const std::string_view ext = ExtensionOf(path);
    if (!ext.empty()) {
        const auto& table = SystemTable();
        const auto found = table.find(LowerAscii(ext));
        if (found != table.end()) {
            return found->second;
        }
    }
    return "application/octet-stream";
}

} // namespace obnovnik
