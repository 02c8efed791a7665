/*
 * Reads and atomically rewrites small regular files. A FileRewrite resolves symbolic links,
 * creates missing folders when asked, and takes an exclusive flock on a companion "<path>.lock"
 * file that it holds until destruction; then it reads the current bytes. Commit writes the new
 * bytes to a hidden temporary file beside the target, copies the owner, group and mode, syncs the
 * file and renames it over the target. Internal steps signal errno by throwing an int, which
 * Commit turns into an EFileIo carrying the kind's qualifier.
 */
#include "platform/file_rewrite.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace obnovnik {

namespace {

// ReadWholeFile applies this limit twice: to st_size, and to the running total while reading,
// because the file can grow after fstat.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

[[noreturn]] void ThrowIo(const std::string& what, const std::string& path, int error) {
    throw EFileIo(what + " '" + path + "': " + std::strerror(error) + ".");
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string DirName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates parents first by recursion; DirName returns "/" and "." unchanged, which ends the
// recursion. EEXIST is tolerated because another process may create the folder in the meantime.
void MakeFolders(const std::string& dir, const std::string& qualifier) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) {
        return;
    }
    const std::string parent = DirName(dir);
    if (parent != dir) {
        MakeFolders(parent, qualifier);
    }
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        ThrowIo("Ne morem ustvariti mape" + qualifier, dir, errno);
    }
}

// The file a link points to, so that a rewrite replaces the target and keeps the link; the
// target need not exist yet.
std::string Resolve(std::string path, const std::string& qualifier) {
    const std::string what = "Ne morem slediti povezavi do datoteke" + qualifier;
    // A chain longer than 40 links, as a loop would make, ends with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::string target(PATH_MAX, '\0');
        // readlink adds no terminating zero, so the string is cut to the n bytes it returned.
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            ThrowIo(what, path, errno);
        }
        target.resize(static_cast<size_t>(n));
        // A relative target is taken from the link's own folder; for example, /etc/app/conf
        // pointing to ../x becomes /etc/app/../x.
        path = target.starts_with('/') ? target : DirName(path) + "/" + target;
    }
    ThrowIo(what, path, ELOOP);
}

void WriteAll(int fd, const std::string& data) {
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Throws the bare errno, which Commit's catch (int) turns into one message.
            throw errno;
        }
        done += static_cast<size_t>(n);
    }
}

// The lock file follows the file's group and permission bits, so whoever may write the file
// may also take the lock.
int OpenLock(const std::string& lockPath, const struct stat* file, mode_t newMode) {
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, newMode);
    if (fd >= 0) {
        // A new lock for an existing file gets the file's group and keeps at most its owner and
        // group read-write bits; for example, 0644 gives 0640.
        if (file != nullptr) {
            (void)!fchown(fd, static_cast<uid_t>(-1), file->st_gid);
            (void)!fchmod(fd, file->st_mode & 0660);
        } else {
            (void)!fchmod(fd, newMode);
        }
        return fd;
    }
    if (errno != EEXIST) {
        return -1;
    }
    // The exclusive create lost to an existing lock file, so the existing one is opened instead.
    fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC); // flock needs no write access
    }
    return fd;
}

} // namespace

bool ReadWholeFile(const std::string& path, const std::string& qualifier, std::string& bytes,
                   struct stat& st) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A missing file is not an error: the function returns false and leaves bytes and st
        // untouched.
        if (errno == ENOENT) {
            return false;
        }
        ThrowIo("Ne morem odpreti datoteke" + qualifier, path, errno);
    }
    if (fstat(fd.get(), &st) != 0) {
        ThrowIo("Ne morem brati datoteke" + qualifier, path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw EFileIo("Datoteka" + qualifier + " '" + path + "' ni navadna datoteka.");
    }
    if (st.st_size > kMaxFileSize) {
        throw EFileIo("Datoteka" + qualifier + " '" + path + "' je prevelika.");
    }
    bytes.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ThrowIo("Ne morem brati datoteke" + qualifier, path, errno);
        }
        if (n == 0) {
            return true;
        }
        bytes.append(buf, static_cast<size_t>(n));
        if (bytes.size() > static_cast<size_t>(kMaxFileSize)) {
            throw EFileIo("Datoteka" + qualifier + " '" + path + "' je prevelika.");
        }
    }
}

std::string ReadFileHead(const std::string& path, size_t maxBytes) {
    // Non-blocking, so that a pipe under the file's name cannot hold the open.
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        ThrowIo("Ne morem odpreti datoteke", path, errno);
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        ThrowIo("Ne morem brati datoteke", path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw EFileIo("Datoteka '" + path + "' ni navadna datoteka.");
    }
    // The result is shorter than maxBytes when the file ends first.
    std::string bytes(maxBytes, '\0');
    size_t got = 0;
    while (got < maxBytes) {
        const ssize_t n = read(fd.get(), bytes.data() + got, maxBytes - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ThrowIo("Ne morem brati datoteke", path, errno);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

FileRewrite::FileRewrite(const std::string& path, const FileKind& kind)
    : kind_(kind), path_(Resolve(path, kind.qualifier)) {
    if (kind_.makeFolders) {
        MakeFolders(DirName(path_), kind_.qualifier);
    }
    // This first stat only decides the lock file's mode; existed_ and stat_ are set again, after
    // the lock, from the read itself.
    existed_ = stat(path_.c_str(), &stat_) == 0;
    const std::string lockPath = path_ + ".lock";
    lockFd_ = OpenLock(lockPath, existed_ ? &stat_ : nullptr, kind_.newMode);
    if (lockFd_ < 0) {
        ThrowIo("Ne morem odpreti zaklepa datoteke" + kind_.qualifier, lockPath, errno);
    }
    // Blocks until every other holder has released the lock, and retries when a signal interrupts
    // the wait.
    while (flock(lockFd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            close(std::exchange(lockFd_, -1));
            ThrowIo("Ne morem zakleniti datoteke" + kind_.qualifier, lockPath, error);
        }
    }
    // A destructor does not run when its constructor throws, so the lock descriptor is closed here
    // instead.
    try {
        existed_ = ReadWholeFile(path_, kind_.qualifier, bytes_, stat_);
    } catch (...) {
        close(std::exchange(lockFd_, -1));
        throw;
    }
}

FileRewrite::~FileRewrite() {
    if (lockFd_ >= 0) {
        close(lockFd_); // closing releases the lock
    }
}

void FileRewrite::Commit(const std::string& bytes) {
    const std::string dir = DirName(path_);
    const size_t slash = path_.rfind('/');
    // A hidden name in the same folder; for example, /etc/app/conf gives /etc/app/.conf.XXXXXX.
    // Being in the same folder keeps the rename on one file system.
    std::string tmp =
        dir + "/." + path_.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    Fd fd(mkostemp(tmp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        ThrowIo("Ne morem ustvariti začasne datoteke v mapi", dir, errno);
    }
    // Removes the temporary file on any throw; its name is cleared only once the rename has
    // succeeded.
    struct Unlinker {
        const std::string* name;
        ~Unlinker() {
            if (name != nullptr) {
                unlink(name->c_str());
            }
        }
    } unlinker{&tmp};

    try {
        if (existed_) {
            // Root keeps the owner too; anyone else can only keep the group, and a file must
            // not become readable to another group silently.
            struct stat now {};
            // Three tries are made: the full owner and group, then the group only, then acceptance
            // if the file already has the old group. Otherwise the write fails rather than change
            // the group.
            if (fchown(fd.get(), stat_.st_uid, stat_.st_gid) != 0 &&
                fchown(fd.get(), static_cast<uid_t>(-1), stat_.st_gid) != 0 &&
                (fstat(fd.get(), &now) != 0 || now.st_gid != stat_.st_gid)) {
                throw errno;
            }
            // keptMode selects which of the old permission bits survive.
            if (fchmod(fd.get(), stat_.st_mode & kind_.keptMode) != 0) {
                throw errno;
            }
        } else if (fchmod(fd.get(), kind_.newMode) != 0) {
            throw errno;
        }
        WriteAll(fd.get(), bytes);
        // Syncing comes before the rename so the name never points at unwritten data; close is
        // checked too because it can report a late write error.
        if (fsync(fd.get()) != 0 || close(fd.release()) != 0) {
            throw errno;
        }
        if (rename(tmp.c_str(), path_.c_str()) != 0) {
            throw errno;
        }
    } catch (int error) {
        ThrowIo("Ne morem zapisati datoteke" + kind_.qualifier, path_, error);
    }
    unlinker.name = nullptr;

    // The rename itself must survive a power cut as well.
    Fd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) {
        fsync(dirFd.get());
    }
    // stat_ and bytes_ are refreshed so that a later Commit on the same object copies the new
    // file's attributes.
    existed_ = stat(path_.c_str(), &stat_) == 0;
    bytes_ = bytes;
}

} // namespace obnovnik
