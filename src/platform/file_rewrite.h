#pragma once

#include "platform/exception.h"

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace obnovnik {

// A file cannot be read, locked or written; the message says which file and why.
class EFileIo : public Exception {
public:
    using Exception::Exception;
};

// What a kind of file is called in messages and which rights it gets.
struct FileKind {
    // Follows "datoteke" in messages (" z nastavitvami"); empty for a plain "datoteke".
    std::string qualifier;
    // The mode of a new file and of a new lock file, whatever the umask.
    mode_t newMode = 0600;
    // The bits of an existing file's mode that its replacement keeps.
    mode_t keptMode = 07777;
    // Missing folders above the file are made (mkdir -p) instead of failing.
    bool makeFolders = false;
};

// Reads a regular file whole; false when it does not exist. Throws EFileIo with the system's
// reason, and for something that is not a regular file or is larger than 16 MiB.
bool ReadWholeFile(const std::string& path, const std::string& qualifier, std::string& bytes,
                   struct stat& st);

// At most `maxBytes` bytes from the start of a regular file, so that a huge file is never read
// whole when only its beginning matters. Throws EFileIo with the system's reason when the file
// cannot be opened or read, and for something that is not a regular file.
std::string ReadFileHead(const std::string& path, size_t maxBytes);

// One read-modify-write of a file that others change too. Writers take turns on an exclusive
// flock of the sidecar file "<file>.lock", which is never renamed, so the lock outlives every
// replacement; readers need no lock, since a writer replaces the file in one rename and a
// reader sees the old or the new file whole.
class FileRewrite {
public:
    // Waits for the lock and reads the file (links resolved). Throws EFileIo; nothing is
    // written then.
    FileRewrite(const std::string& path, const FileKind& kind);
    ~FileRewrite();
    FileRewrite(const FileRewrite&) = delete;
    FileRewrite& operator=(const FileRewrite&) = delete;

    const std::string& Path() const { return path_; }
    bool Existed() const { return existed_; }
    // Valid when Existed().
    const struct stat& Stat() const { return stat_; }
    // The file as read under the lock; empty when it does not exist.
    const std::string& Bytes() const { return bytes_; }

    // Writes `bytes` to a temporary file in the same folder, syncs it, renames it over the
    // file and syncs the folder. The replacement keeps the old file's owner, group and the
    // kept bits of its mode; a new file gets the kind's mode. Throws EFileIo; the old file is
    // then left as it was and no temporary file remains.
    void Commit(const std::string& bytes);

private:
    FileKind kind_;
    std::string path_;
    int lockFd_ = -1;
    bool existed_ = false;
    struct stat stat_ {};
    std::string bytes_;
};

} // namespace obnovnik
