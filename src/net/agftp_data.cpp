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
    OpenTransfer("RETR " + remoteName);
    try {
        ReceiveFile(file.Fd(), localPath, -1);
    } catch (...) {
        CloseData();
        throw;
    }
    CloseData();
    Expect(ReadReply() / 100 == 2);
}

void TagFTP::Upload(const std::string& localPath, const std::string& remoteName) {
    LocalFile file(localPath, O_RDONLY, "Cannot open file");
    struct stat info {};
    if (::fstat(file.Fd(), &info) != 0) {
        RaiseFileError("Cannot open file", localPath, errno);
    }
    OpenTransfer("STOR " + remoteName);
    try {
        if (::lseek(file.Fd(), 0, SEEK_SET) < 0) {
            RaiseFileError("Cannot read file", localPath, errno);
        }
        SendFile(file.Fd(), localPath, info.st_size);
    } catch (...) {
        CloseData();
        throw;
    }
    // The server takes the close of the data connection for the end of the file.
    CloseData();
    Expect(ReadReply() / 100 == 2);
}

// Announces the data port, sends the transfer command and takes the server's data connection.
void TagFTP::OpenTransfer(const std::string& command) {
    SendType();
    OpenDataListener();
    try {
        SendPort();
        Expect(Command(command) / 100 == 1);
        AcceptData();
        CloseListener();
    } catch (...) {
        CloseListener();
        CloseData();
        throw;
    }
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
    // The server's connect is awaited like every other event: bounded by TimeOut.
    counter_.Start();
    while (data_ < 0) {
        listenWatch_.WaitReadable([this] { return Interrupted() || errorFlag_; });
        RaiseWaitEnd();
        data_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (data_ < 0 && errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
            RaiseErrno(errno);
        }
    }
    counter_.Stop();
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

void TagFTP::CloseData() {
    if (data_ >= 0) {
        dataWatch_.Detach();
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
    counter_.Start();
    int64_t total = 0;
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
    counter_.Stop();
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
        counter_.Start();
        SendAll(dataWatch_, buffer.data(), static_cast<size_t>(n), true);
        counter_.Stop();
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
