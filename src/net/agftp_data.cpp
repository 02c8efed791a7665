#include "net/agftp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace obnovnik {

namespace {

// The local file of one transfer, closed however the transfer ends.
class LocalFile {
public:
    LocalFile(const std::string& path, int flags, const char* failure)
        : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0666)) {
        if (fd_ < 0) {
            throw Exception(std::string(failure) + " \"" + path + "\". " + std::strerror(errno));
        }
    }
    ~LocalFile() { ::close(fd_); }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void RaiseFileError(const char* what, const std::string& path, int err) {
    throw Exception(std::string(what) + " \"" + path + "\". " + std::strerror(err));
}

void WriteAll(int fd, const std::vector<char>& data, const std::string& path) {
    size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            RaiseFileError("Cannot write file", path, n < 0 ? errno : ENOSPC);
        }
        written += static_cast<size_t>(n);
    }
}

// Received bytes are gathered before they go to the file, whatever the receive size.
constexpr size_t kWriteBlock = 256 * 1024;

} // namespace

void TagFTP::Download(const std::string& remoteName, const std::string& localPath) {
    LocalFile file(localPath, O_WRONLY | O_CREAT | O_TRUNC, "Cannot create file");
    Transfer("RETR " + remoteName, [&] { ReceiveFile(file.Fd(), localPath, -1); });
}

void TagFTP::Upload(const std::string& localPath, const std::string& remoteName) {
    // Without O_NONBLOCK a named pipe would hold the open until some writer came.
    LocalFile file(localPath, O_RDONLY | O_NONBLOCK, "Cannot open file");
    struct stat info {};
    if (::fstat(file.Fd(), &info) != 0) {
        RaiseFileError("Cannot open file", localPath, errno);
    }
    // A folder would reach the server as an empty file.
    if (S_ISDIR(info.st_mode)) {
        RaiseFileError("Cannot open file", localPath, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        throw Exception("Cannot open file \"" + localPath + "\". Not a regular file");
    }
    Transfer("STOR " + remoteName, [&] {
        if (::lseek(file.Fd(), 0, SEEK_SET) < 0) {
            RaiseFileError("Cannot read file", localPath, errno);
        }
        SendFile(file.Fd(), localPath, info.st_size);
    });
}

// Announces the data port, sends the transfer command, moves the data over the server's data
// connection and reads the closing reply.
void TagFTP::Transfer(const std::string& command, const std::function<void()>& move) {
    SendType();
    OpenDataListener();
    try {
        SendPort();
        Expect(Command(command) / 100 == 1);
    } catch (...) {
        CloseListener();
        throw;
    }
    // Once the server has begun, a failure of ours leaves its closing reply unread, and every
    // later reply would answer the command before: the session cannot go on.
    try {
        AcceptData();
        CloseListener();
        move();
    } catch (...) {
        CloseListener();
        // A plain close would tell the server that an upload cut short is complete.
        CloseData(true);
        Close();
        throw;
    }
    // The server takes the close of the data connection for the end of an upload.
    CloseData();
    Expect(ReadReply() / 100 == 2);
}

void TagFTP::OpenDataListener() {
    // Listen where the control connection goes out: that is the address PORT announces.
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        RaiseErrno(errno);
    }
    address.sin_port = 0;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (listener_ < 0) {
        RaiseErrno(errno);
    }
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 5) != 0) {
        const int err = errno;
        CloseListener();
        RaiseErrno(err);
    }
    listenWatch_.Attach(listener_);
}

void TagFTP::SendPort() {
    sockaddr_in listening{};
    sockaddr_in control{};
    socklen_t size = sizeof listening;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&listening), &size) != 0) {
        RaiseErrno(errno);
    }
    size = sizeof control;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&control), &size) != 0) {
        RaiseErrno(errno);
    }
    const uint32_t host = ntohl(control.sin_addr.s_addr);
    const uint16_t port = ntohs(listening.sin_port);
    const std::string line = "PORT " + std::to_string(host >> 24) + "," +
                             std::to_string(host >> 16 & 255) + "," +
                             std::to_string(host >> 8 & 255) + "," + std::to_string(host & 255) +
                             "," + std::to_string(port >> 8) + "," + std::to_string(port & 255);
    Expect(Command(line) / 100 == 2);
}

void TagFTP::AcceptData() {
    // The server's connect is awaited like every other event: bounded by TimeOut, and the
    // time-out is not started again by a connection that is turned away.
    {
        TCountingScope counting(counter_);
        while (data_ < 0) {
            listenWatch_.WaitReadable([this] { return Interrupted() || errorFlag_; });
            RaiseWaitEnd();
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                    RaiseErrno(errno);
                }
                continue;
            }
            // Only the server may feed the file: any other host that finds the announced port
            // is turned away.
            if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != RemoteAddress()) {
                ::close(fd);
                continue;
            }
            data_ = fd;
        }
    }
    dataWatch_.Attach(data_);
    // The close of the previous transfer's connection must not end this one.
    DataClosed = false;
}

void TagFTP::CloseListener() {
    if (listener_ >= 0) {
        listenWatch_.Detach();
        ::close(listener_);
        listener_ = -1;
    }
}

void TagFTP::CloseData(bool reset) {
    if (data_ >= 0) {
        dataWatch_.Detach();
        if (reset) {
            const linger abort{1, 0};
            ::setsockopt(data_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(data_);
        data_ = -1;
    }
}

void TagFTP::Progress(int64_t total, int64_t expected) {
    if (OnTransferProgress) {
        const int perc = expected > 0 ? Percent(total, expected) : -1;
        OnTransferProgress(*this, perc, static_cast<int>(std::min<int64_t>(total, INT_MAX)));
    }
}

void TagFTP::ReceiveFile(int file, const std::string& localPath, int64_t expected) {
    const size_t chunk = std::max<uint32_t>(TrasferBufferSize, 1);
    std::vector<char> buffer(chunk + 5);
    std::vector<char> pending;
    pending.reserve(kWriteBlock + chunk);
    if (OnTransferProgress) {
        OnTransferProgress(*this, 0, 0);
    }
    RaiseWaitEnd();
    if (OnTransferStart) {
        OnTransferStart(*this);
    }
    int64_t total = 0;
    {
        TCountingScope counting(counter_);
        while (!DataClosed && !Interrupted()) {
            const ssize_t n = ReceiveSome(dataWatch_, buffer.data(), chunk);
            if (n < 0) {
                break;
            }
            counter_.Start();
            pending.insert(pending.end(), buffer.data(), buffer.data() + n);
            if (pending.size() >= kWriteBlock) {
                WriteAll(file, pending, localPath);
                pending.clear();
            }
            total += n;
            DataClosed = n == 0;
            Progress(total, expected);
            PumpEvents();
        }
    }
    WriteAll(file, pending, localPath);
    if (DataClosed) {
        if (OnTransferEnd) {
            OnTransferEnd(*this);
        }
        return;
    }
    if (canceled_) {
        RaiseCanceled();
    }
    RaiseTimedOut();
}

void TagFTP::SendFile(int file, const std::string& localPath, int64_t expected) {
    const size_t chunk = std::max<uint32_t>(TrasferBufferSize, 1);
    std::vector<char> buffer(chunk + 5);
    if (OnTransferStart) {
        OnTransferStart(*this);
    }
    // OnTransferEnd comes however the sending ends.
    try {
        SendChunks(file, localPath, expected, buffer);
    } catch (...) {
        if (OnTransferEnd) {
            OnTransferEnd(*this);
        }
        throw;
    }
    if (OnTransferEnd) {
        OnTransferEnd(*this);
    }
}

void TagFTP::SendChunks(int file, const std::string& localPath, int64_t expected,
                        std::vector<char>& buffer) {
    const size_t chunk = buffer.size() - 5;
    int64_t total = 0;
    do {
        ssize_t n = 0;
        do {
            n = ::read(file, buffer.data(), chunk);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            RaiseFileError("Cannot read file", localPath, errno);
        }
        if (n == 0 && total < expected) {
            // The file shrank while it was sent.
            RaiseFileError("Cannot read file", localPath, ENODATA);
        }
        {
            TCountingScope counting(counter_);
            SendAll(dataWatch_, buffer.data(), static_cast<size_t>(n), true);
        }
        total += n;
        Progress(total, expected);
    } while (total < expected && !Interrupted());
    if (counter_.Expired) {
        RaiseTimedOut();
    }
    if (canceled_) {
        RaiseCanceled();
    }
}

} // namespace obnovnik
