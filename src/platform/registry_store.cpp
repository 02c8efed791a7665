#include "platform/registry_store.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace obnovnik {

namespace {

constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

[[noreturn]] void ThrowIo(const std::string& what, const std::string& path, int error) {
    throw ERegistryIo(what + " '" + path + "': " + std::strerror(error) + ".");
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

// mkdir -p; the folder holds the settings and the error records, the file itself is private.
void MakeFolders(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) {
        return;
    }
    const std::string parent = DirName(dir);
    if (parent != dir) {
        MakeFolders(parent);
    }
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        ThrowIo("Ne morem ustvariti mape z nastavitvami", dir, errno);
    }
}

// The file a link points to, so that a write replaces the target and keeps the link; the
// target need not exist yet.
std::string Resolve(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            ThrowIo("Ne morem slediti povezavi do datoteke z nastavitvami", path, errno);
        }
        target.resize(static_cast<size_t>(n));
        path = target.starts_with('/') ? target : DirName(path) + "/" + target;
    }
    ThrowIo("Ne morem slediti povezavi do datoteke z nastavitvami", path, ELOOP);
}

void WriteAll(int fd, const std::string& data) {
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw errno;
        }
        done += static_cast<size_t>(n);
    }
}

// Reads the file at `path` into `bytes`; false when it does not exist.
bool ReadFile(const std::string& path, std::string& bytes, struct stat& st) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return false;
        }
        ThrowIo("Ne morem odpreti datoteke z nastavitvami", path, errno);
    }
    if (fstat(fd.get(), &st) != 0) {
        ThrowIo("Ne morem brati datoteke z nastavitvami", path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw ERegistryIo("Datoteka z nastavitvami '" + path + "' ni navadna datoteka.");
    }
    if (st.st_size > kMaxFileSize) {
        throw ERegistryIo("Datoteka z nastavitvami '" + path + "' je prevelika.");
    }
    bytes.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ThrowIo("Ne morem brati datoteke z nastavitvami", path, errno);
        }
        if (n == 0) {
            return true;
        }
        bytes.append(buf, static_cast<size_t>(n));
        if (bytes.size() > static_cast<size_t>(kMaxFileSize)) {
            throw ERegistryIo("Datoteka z nastavitvami '" + path + "' je prevelika.");
        }
    }
}

// The lock file follows the settings file's group and permission bits, so whoever may write
// the settings may also take the lock.
int OpenLock(const std::string& lockPath, const struct stat* settings) {
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (settings != nullptr) {
            (void)!fchown(fd, static_cast<uid_t>(-1), settings->st_gid);
            (void)!fchmod(fd, settings->st_mode & 0660);
        }
        return fd;
    }
    if (errno != EEXIST) {
        return -1;
    }
    fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC); // flock needs no write access
    }
    return fd;
}

} // namespace

std::string RegistryFilePath() {
    const char* env = std::getenv("OBNOVNIK_REGISTRY");
    return env != nullptr && *env != '\0' ? env : "/etc/obnovnik/registry.reg";
}

RegistryFile LoadRegistryFile(const std::string& path) {
    std::string bytes;
    struct stat st {};
    if (!ReadFile(path, bytes, st)) {
        return RegistryFile::Parse("", path);
    }
    return RegistryFile::Parse(bytes, path);
}

RegistryUpdate::RegistryUpdate(const std::string& path) : path_(Resolve(path)) {
    MakeFolders(DirName(path_));
    existed_ = stat(path_.c_str(), &stat_) == 0;
    const std::string lockPath = path_ + ".lock";
    lockFd_ = OpenLock(lockPath, existed_ ? &stat_ : nullptr);
    if (lockFd_ < 0) {
        ThrowIo("Ne morem odpreti zaklepa datoteke z nastavitvami", lockPath, errno);
    }
    while (flock(lockFd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            close(std::exchange(lockFd_, -1));
            ThrowIo("Ne morem zakleniti datoteke z nastavitvami", lockPath, error);
        }
    }
    try {
        std::string bytes;
        existed_ = ReadFile(path_, bytes, stat_);
        file_ = RegistryFile::Parse(existed_ ? bytes : std::string(), path_);
    } catch (...) {
        close(std::exchange(lockFd_, -1));
        throw;
    }
}

RegistryUpdate::~RegistryUpdate() {
    if (lockFd_ >= 0) {
        close(lockFd_); // closing releases the lock
    }
}

void RegistryUpdate::Commit() {
    const std::string dir = DirName(path_);
    const size_t slash = path_.rfind('/');
    std::string tmp =
        dir + "/." + path_.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    Fd fd(mkostemp(tmp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        ThrowIo("Ne morem ustvariti začasne datoteke v mapi", dir, errno);
    }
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
            // Root keeps the owner too; anyone else can only keep the group, and a file that
            // holds passwords must not change its group silently.
            struct stat now {};
            if (fchown(fd.get(), stat_.st_uid, stat_.st_gid) != 0 &&
                fchown(fd.get(), static_cast<uid_t>(-1), stat_.st_gid) != 0 &&
                (fstat(fd.get(), &now) != 0 || now.st_gid != stat_.st_gid)) {
                throw errno;
            }
            // The file holds passwords: a copy made readable to all (a Windows export copied in
            // as 0644) loses every right of others at the first rewrite.
            if (fchmod(fd.get(), stat_.st_mode & 0770) != 0) {
                throw errno;
            }
            if ((stat_.st_mode & 07007) != 0) {
                std::fprintf(stderr,
                             "Obnovnik: datoteka z nastavitvami '%s' hrani gesla, zato so drugim "
                             "uporabnikom odvzete pravice (način %04o je zdaj %04o).\n",
                             path_.c_str(), static_cast<unsigned>(stat_.st_mode & 07777),
                             static_cast<unsigned>(stat_.st_mode & 0770));
            }
        } else if (fchmod(fd.get(), 0600) != 0) {
            throw errno;
        }
        WriteAll(fd.get(), file_.Serialize());
        if (fsync(fd.get()) != 0 || close(fd.release()) != 0) {
            throw errno;
        }
        if (rename(tmp.c_str(), path_.c_str()) != 0) {
            throw errno;
        }
    } catch (int error) {
        ThrowIo("Ne morem zapisati datoteke z nastavitvami", path_, error);
    }
    unlinker.name = nullptr;

    // The rename itself must survive a power cut as well.
    Fd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) {
        fsync(dirFd.get());
    }
    existed_ = stat(path_.c_str(), &stat_) == 0;
}

} // namespace obnovnik
