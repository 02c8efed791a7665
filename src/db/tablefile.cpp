/*
 * Builds the file path of a local table from a folder and a name, reads the table name back from a
 * path, and quotes identifiers for SQL. Both path functions treat only the text after the last '/'
 * as the file name.
 */
#include "db/tablefile.h"

#include <algorithm>

namespace obnovnik {

namespace {

std::string Slashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Returns the text after the last '/', the whole text when there is none, and empty text when the
// path ends in '/'.
std::string_view BaseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

// Example: folder "C:\data" and name "OBProgrami" give "C:/data/OBProgrami.db"; a name
// "/x/t.sqlite" is returned unchanged.
std::string TableFilePath(std::string_view folder, std::string_view name) {
    const std::string file = Slashes(name);
    const std::string dir = Slashes(folder);
    std::string path;
    if (dir.empty() || file.starts_with('/')) {
        path = file;
    } else {
        path = dir.ends_with('/') ? dir + file : dir + "/" + file;
    }
    const auto base = BaseName(path);
    if (!base.empty() && base.find('.') == std::string_view::npos) {
        path += ".db";
    }
    return path;
}

// Removes only the last extension: "a.b.db" gives "a.b".
std::string TableNameOfFile(std::string_view path) {
    const auto base = BaseName(path);
    const auto dot = base.rfind('.');
    return std::string(dot == std::string_view::npos ? base : base.substr(0, dot));
}

// Each '"' is doubled, so a"b becomes "a""b" with quotes around it.
std::string QuoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

} // namespace obnovnik
