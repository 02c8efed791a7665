#include "app/site_lock.h"

#include "app/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace obnovnik {

TSiteLock::TSiteLock(const std::string& updateFolder) {
    const std::string folder = JoinPath(updateFolder, ".obnovnik");
    ::mkdir(folder.c_str(), 0750);
    // A folder that cannot hold the lock (missing, read-only) leaves the action unguarded: the
    // action itself reports what is wrong with the folder.
    fd_ = ::open(JoinPath(folder, "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (fd_ < 0) {
        return;
    }
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        taken_ = errno == EWOULDBLOCK;
        ::close(fd_);
        fd_ = -1;
    }
}

bool TSiteLock::HeldElsewhere(const std::string& updateFolder) {
    const int fd =
        ::open(JoinPath(JoinPath(updateFolder, ".obnovnik"), "lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false; // no lock file: no action has ever held this site
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    const bool held = rc != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

std::string SiteTakenText(const std::string& updateFolder) {
    return "Napaka: 'Na tem računalniku že dela drug Obnovnik z mapo '" + updateFolder +
           "'. Počakajte, da konča, in poskusite znova.'";
}

TSiteLock::~TSiteLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace obnovnik
