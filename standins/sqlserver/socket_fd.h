/*
 * Holds one POSIX descriptor with move-only ownership. The value -1 marks an empty holder, and
 * Reset or the destructor closes a held descriptor exactly once.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace obnovnik::standin {

// Owns one file descriptor (a socket, a pipe end) and closes it.
class SocketFd {
public:
    SocketFd() = default;
    explicit SocketFd(int fd) : fd_(fd) {}
    ~SocketFd() { Reset(); }
    SocketFd(SocketFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    SocketFd& operator=(SocketFd&& other) noexcept {
        // Without this check, a self-move would close the descriptor in Reset and then take back
        // -1, losing it.
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

} // namespace obnovnik::standin
