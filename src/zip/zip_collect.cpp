/*
 * Finds the files to pack. CollectFiles feeds each FileSpec pattern in order to one Collector,
 * which splits the pattern into folder and name, walks that folder (and the folders below it when
 * recursing) and adds the matching regular files. Folders are listed sorted, and each folder's
 * files come before its subfolders, so the order is the same from run to run. Member names are
 * deduplicated across all patterns, and the first file under a name is kept.
 */
#include "zip/zip_collect.h"

#include "platform/wildcard.h"
#include "zip/mhzip.h"
#include "zip/zip_error.h"
#include "zip/zip_handles.h"
#include "zip/zip_patterns.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unordered_map>

namespace obnovnik {

namespace {

// Names in a folder, sorted; a missing folder has none.
std::vector<std::string> ListFolder(const std::string& folder) {
    DirPtr dir(::opendir(folder.c_str()));
    if (!dir) {
        // A missing folder, or a path that is not a folder, simply matches nothing; any other
        // failure stops the pack.
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        ThrowSystemError(kZipCannotRead, errno, "cannot read folder " + folder);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Collector {
public:
    Collector(const ZipJob& job, const struct stat* archive) : job_(job), archive_(archive) {}

    void Pattern(const std::string& pattern) {
        const NamePattern p = SplitPattern(pattern);
        const size_t before = files_.size() + duplicates_;
        // A pattern without a folder walks the current one; relative starts empty, so member names
        // are relative to the pattern's folder.
        Folder(p.folder.empty() ? "." : p.folder, "", p.name);
        // Duplicates count as matches, so a literal name already packed by an earlier pattern does
        // not raise kZipNoMatch.
        if (!HasWildcard(p.name) && files_.size() + duplicates_ == before) {
            throw EZip(kZipNoMatch, "no file matches " + pattern);
        }
    }

    std::vector<PackFile> Take() { return std::move(files_); }

private:
    void Folder(const std::string& folder, const std::string& relative, const std::string& name) {
        std::vector<std::string> subfolders;
        for (const auto& entry : ListFolder(folder)) {
            // Avoids "//x" when walking from the root.
            const std::string path = folder == "/" ? "/" + entry : folder + "/" + entry;
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0) {
                continue; // gone since the listing
            }
            if (S_ISDIR(st.st_mode)) {
                subfolders.push_back(entry); // linked folders are not followed: no loops
                continue;
            }
            // Exclusions are checked against the bare entry name, not the path below the pattern's
            // folder.
            if (!MatchesWildcard(entry, name) || MatchesAny(entry, job_.excludeSpec)) {
                continue;
            }
            // A link is matched by its own name but packed as its target, whose stat replaces the
            // link's; a link to a folder then fails S_ISREG.
            if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
                continue; // a dangling link has nothing to pack
            }
            // IsArchive compares device and inode, so the archive being written is skipped even
            // when reached by another path or through a link.
            if (!S_ISREG(st.st_mode) || IsArchive(st)) {
                continue;
            }
            Add(path, job_.storePaths ? relative + entry : entry, st);
        }
        if (job_.recurse) {
            for (const auto& sub : subfolders) {
                Folder(folder == "/" ? "/" + sub : folder + "/" + sub, relative + sub + "/", name);
            }
        }
    }

    bool IsArchive(const struct stat& st) const {
        return archive_ != nullptr && st.st_dev == archive_->st_dev &&
               st.st_ino == archive_->st_ino;
    }

    void Add(const std::string& path, const std::string& memberName, const struct stat& st) {
        // The first file under a name wins, as a second one would only overwrite it.
        for (const auto& other : byKey_[NameKey(memberName)]) {
            if (SameName(files_[other].memberName, memberName)) {
                ++duplicates_;
                return;
            }
        }
        byKey_[NameKey(memberName)].push_back(files_.size());
        files_.push_back({path, memberName, st});
    }

    const ZipJob& job_;
    const struct stat* archive_;
    std::vector<PackFile> files_;
    std::unordered_map<std::string, std::vector<size_t>> byKey_;
    size_t duplicates_ = 0;
};

} // namespace

std::vector<PackFile> CollectFiles(const ZipJob& job, const struct stat* archive) {
    Collector collector(job, archive);
    for (const auto& pattern : job.fileSpec) {
        collector.Pattern(pattern);
    }
    return collector.Take();
}

} // namespace obnovnik
