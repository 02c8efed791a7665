#pragma once

#include <string>

namespace obnovnik {

// A name in a folder, joined with '/' and never with two.
inline std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

// The folder of a file's path, without a trailing '/' unless it is the root.
inline std::string FolderOfFile(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return path;
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace obnovnik
