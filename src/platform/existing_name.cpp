/*
 * Tries the exact name with lstat first. Failing that, it scans the folder's entries with SameName
 * and returns the first one that matches. The DIR stream is closed through DirCloser on every
 * return.
 */
#include "platform/existing_name.h"

#include "platform/filenames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace obnovnik {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    // Adds a slash only when the folder lacks one, so "a" and "a/" both give "a/x".
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

} // namespace

std::string ExistingName(const std::string& folder, const std::string& name) {
    const std::string exact = Join(folder, name);
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0) {
        return exact;
    }
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) {
        return exact;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (SameName(entry->d_name, name)) {
            return Join(folder, entry->d_name);
        }
    }
    return exact;
}

} // namespace obnovnik
