/*
 * Moves, deletes and unprotects directory entries that match Windows-style patterns on a POSIX
 * file system. A pattern is split into a folder and a name, Matching lists the matching names, and
 * each entry is handled by its path. One failure does not stop the rest; it only makes the result
 * false. A move first removes a same-named entry in the destination, then renames, falling back to
 * copy and delete for a regular file on another file system.
 */
#include "app/stdproc.h"

#include "platform/filenames.h"
#include "platform/tempfolder.h"
#include "platform/wildcard.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace obnovnik {

namespace {

namespace fs = std::filesystem;

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    // "a" and "b" give "a/b", "a/" and "b" also give "a/b", and an empty folder gives just "b".
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// The names in the folder that match the pattern, "." and ".." never among them. A missing
// folder has no entries; false when the folder cannot be read.
bool Matching(const std::string& folder, const std::string& pattern,
              std::vector<std::string>& names) {
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? "." : folder, ec);
    if (ec) {
        // A missing folder counts as readable and empty; any other error makes the listing fail.
        return ec == std::errc::no_such_file_or_directory;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (MatchesWildcard(name, pattern)) {
            names.push_back(name);
        }
    }
    return !ec;
}

bool SameEntry(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    // Callers pass "folder/." so that a symbolic link to a folder is resolved and the folder
    // itself is compared by device and inode.
    return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A rename; a file goes to another file system by copy and delete, as Windows moves it.
bool MoveEntry(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    std::error_code ec;
    // errno is read before symlink_status can change it; a folder or a link does not cross file
    // systems here.
    if (errno != EXDEV || !fs::is_regular_file(fs::symlink_status(from, ec))) {
        return false;
    }
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
        // A partial copy is removed, and the source stays in place.
        fs::remove(to, ec);
        return false;
    }
    return fs::remove(from, ec);
}

} // namespace

bool MoveFolderFiles(std::string_view sourcePattern, std::string_view destinationPattern) {
    const NamePattern source = SplitPattern(sourcePattern);
    const NamePattern destination = SplitPattern(destinationPattern);
    std::vector<std::string> names;
    if (!Matching(source.folder, source.name, names)) {
        return false;
    }
    // Into the folder itself (or a link to it): deleting the "destination" would delete the
    // entries themselves.
    if (SameEntry(Join(source.folder, "."), Join(destination.folder, "."))) {
        return true;
    }
    std::vector<std::string> existing;
    Matching(destination.folder, "*", existing);
    bool all = true;
    for (const std::string& name : names) {
        for (const std::string& old : existing) {
            if (SameName(old, name)) {
                const std::string path = Join(destination.folder, old);
                ClearFileAttr(path, kFileAttributeReadOnly);
                unlink(path.c_str());
            }
        }
        if (!MoveEntry(Join(source.folder, name), Join(destination.folder, name))) {
            all = false;
        }
    }
    return all;
}

bool DeleteFolderFiles(std::string_view pattern) {
    const NamePattern split = SplitPattern(pattern);
    std::vector<std::string> names;
    if (!Matching(split.folder, split.name, names)) {
        return false;
    }
    bool all = true;
    for (const std::string& name : names) {
        const std::string path = Join(split.folder, name);
        // Each entry is tried in turn; a subfolder fails unlink and only makes the result false.
        ClearFileAttr(path, kFileAttributeReadOnly);
        if (unlink(path.c_str()) != 0) {
            all = false;
        }
    }
    return all;
}

void ClearFileAttr(const std::string& path, uint32_t attributes) {
    struct stat st {};
    if ((attributes & kFileAttributeReadOnly) == 0 || lstat(path.c_str(), &st) != 0 ||
        S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR) != 0) {
        return;
    }
    // Other bits, including setuid, setgid and sticky, are kept: mode 0444 becomes 0644.
    chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

std::string TempFolderPath() {
    const std::string path = TempFolder();
    // A path of 260 characters or more falls back to the root folder.
    return path.size() < 260 ? path : "/";
}

} // namespace obnovnik
