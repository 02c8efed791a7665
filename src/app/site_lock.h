#pragma once

#include <string>

namespace obnovnik {

// Keeps two actions of the program from overlapping on one site: an exclusive flock on
// ".obnovnik/lock" under the update folder (a subfolder, so that packing the update folder's
// files never takes it), opened O_CLOEXEC so that the tools the program starts do not inherit it.
class TSiteLock {
public:
    // Tries once, without waiting.
    explicit TSiteLock(const std::string& updateFolder);
    ~TSiteLock();
    TSiteLock(const TSiteLock&) = delete;
    TSiteLock& operator=(const TSiteLock&) = delete;

    // Another process holds the site now. Creates nothing and leaves the lock free at once, so
    // that a look that only reads never keeps a real action out.
    static bool HeldElsewhere(const std::string& updateFolder);

    // Another process holds the site.
    bool Taken() const { return taken_; }
    // The held lock's descriptor; -1 when it is not held.
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    bool taken_ = false;
};

// The refusal of an action while another process of the program holds the site.
std::string SiteTakenText(const std::string& updateFolder);

} // namespace obnovnik
