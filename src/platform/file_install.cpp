#include "platform/file_install.h"

#include "platform/file_rewrite.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace obnovnik {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The temporary file until it has been renamed into place.
class Unlinked {
public:
    explicit Unlinked(std::string path) : path_(std::move(path)) {}
    ~Unlinked() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    Unlinked(const Unlinked&) = delete;
    Unlinked& operator=(const Unlinked&) = delete;
    void Keep() { path_.clear(); }

private:
    std::string path_;
};

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw EFileIo(what + " '" + path + "': " + std::strerror(error) + ".");
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

void CopyBytes(int from, int to, const std::string& source, const std::string& temporary) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            Fail("Ne morem brati datoteke", source, errno);
        }
        if (got == 0) {
            return;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put < 0) {
                Fail("Ne morem pisati datoteke", temporary, errno);
            }
            done += put;
        }
    }
}

} // namespace

void InstallFileCopy(const std::string& source, const std::string& target) {
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat from {};
    if (in.get() < 0 || ::fstat(in.get(), &from) != 0) {
        Fail("Ne morem odpreti datoteke", source, errno);
    }
    if (!S_ISREG(from.st_mode)) {
        throw EFileIo("Datoteka '" + source + "' ni navadna datoteka.");
    }
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    const std::string folder = FolderOf(target);
    std::string temporary = folder + "/.obnovnik-XXXXXX";
    Descriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (out.get() < 0) {
        Fail("Ne morem ustvariti začasne datoteke v mapi", folder, errno);
    }
    Unlinked cleanup(temporary);

    // The owner first: a change of owner clears the set-user-ID bit that the mode restores.
    // Only root can keep another user's ownership; anyone else keeps at least the group.
    if (replacing && ::fchown(out.get(), old.st_uid, old.st_gid) != 0) {
        (void)!::fchown(out.get(), static_cast<uid_t>(-1), old.st_gid);
    }
    // A new file never takes set-user-ID or set-group-ID from the update folder: written by
    // root it would hand whoever owns the source a root program.
    const mode_t mode = replacing ? (old.st_mode & 07777) : (from.st_mode & 0777);
    if (::fchmod(out.get(), mode) != 0) {
        Fail("Ne morem nastaviti pravic datoteke", temporary, errno);
    }
    CopyBytes(in.get(), out.get(), source, temporary);
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0) {
        Fail("Ne morem pisati datoteke", temporary, errno);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        Fail("Ne morem zamenjati datoteke", target, errno);
    }
    cleanup.Keep();
    // The rename itself must survive a power cut as well.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
}

} // namespace obnovnik
