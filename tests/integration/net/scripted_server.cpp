/*
 * Runs a scripted peer for socket tests on one background thread. The constructor binds a loopback
 * listener on a port the system picks before starting the thread, so Port is valid as soon as the
 * object exists. Run accepts one client and executes the steps in order, recording command lines,
 * upload bytes and how the upload ended; any exception stops the script and becomes Problem. The
 * connection descriptor is shared with the destructor under the mutex so that a shutdown can wake
 * a blocked step. Every result getter joins the thread first.
 */
#include "scripted_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace obnovnik {

namespace {

// Bounds each single wait inside a step, not the whole script.
constexpr int kStepMs = 15000;

// The zeroed address has port 0, so bind picks a free port and getsockname reads back which one.
int ListenLoopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd, 5) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Any event counts, so a hang-up or a shutdown from the destructor also ends the wait, and the
// accept or recv that follows decides. Returns false after 15 s of silence.
bool WaitIn(int fd) {
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, kStepMs) > 0;
}

void SendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would kill the test binary. Partial sends resume at `sent`.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            throw std::runtime_error("send failed");
        }
        sent += static_cast<size_t>(n);
    }
}

// Reads up to LF; throws when the client closes first or nothing comes in time.
std::string ReadCommand(int fd) {
    std::string line;
    for (;;) {
        char c;
        // One byte per recv, so nothing after the LF is consumed and the next step still sees
        // those bytes.
        if (!WaitIn(fd) || ::recv(fd, &c, 1, 0) != 1) {
            throw std::runtime_error("no command line; got: " + line);
        }
        if (c == '\n') {
            // Only one CR is dropped, so "USER x\r\n" gives "USER x".
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        line += c;
    }
}

// A connected socket, closed however the step ends.
class Connection {
public:
    // `source` is a loopback address to connect from; null lets the system pick.
    explicit Connection(const sockaddr_in& address, const char* source = nullptr)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // On any failure the descriptor is closed here, because the destructor never runs for a
        // constructor that throws.
        if (fd_ < 0 ||
            (source != nullptr &&
             (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
              ::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)) ||
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (fd_ >= 0) {
                ::close(fd_);
            }
            throw std::runtime_error("data connect failed");
        }
    }
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

sockaddr_in ParsePort(const std::string& command) {
    unsigned h[6];
    if (std::sscanf(command.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &h[4],
                    &h[5]) != 6) {
        throw std::runtime_error("bad PORT: " + command);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]);
    address.sin_port = htons(static_cast<uint16_t>(h[4] << 8 | h[5]));
    return address;
}

} // namespace

ScriptedServer::ScriptedServer(std::vector<std::string> script) : script_(std::move(script)) {
    // The listener is bound before the thread starts, so a client may connect at once; the backlog
    // holds it until Run accepts.
    listener_ = ListenLoopback(port_);
    thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
    // Wakes a step that still waits, so the thread ends whatever the test did.
    ::shutdown(listener_, SHUT_RDWR);
    {
        std::lock_guard lock(mutex_);
        if (connection_ >= 0) {
            ::shutdown(connection_, SHUT_RDWR);
        }
    }
    // The thread is joined before the listener is closed, so it never polls or accepts on a closed
    // descriptor.
    Join();
    ::close(listener_);
}

void ScriptedServer::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Join blocks until the script ends. Every wait in it is bounded, so this ends too, and reading
// the results afterwards needs no lock.
std::vector<std::string> ScriptedServer::Commands() {
    Join();
    return commands_;
}

std::string ScriptedServer::Uploaded() {
    Join();
    return uploaded_;
}

std::string ScriptedServer::UploadEnd() {
    Join();
    return uploadEnd_;
}

std::string ScriptedServer::Problem() {
    Join();
    return problem_;
}

void ScriptedServer::Run() {
    int fd = -1;
    try {
        // If no client comes within 15 s, or the destructor shut the listener, the script ends
        // with a problem.
        if (!WaitIn(listener_) || (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
            throw std::runtime_error("no client came");
        }
        {
            std::lock_guard lock(mutex_);
            // Published under the mutex so the destructor can shut this socket down while a step
            // waits on it.
            connection_ = fd;
        }
        sockaddr_in dataAddress{};
        for (const auto& step : script_) {
            // For one-letter steps the argument is empty; for "S:ab" it is "ab".
            const std::string arg = step.size() > 2 ? step.substr(2) : "";
            if (step.rfind("S:", 0) == 0) {
                SendAll(fd, arg);
            } else if (step == "R") {
                const std::string command = ReadCommand(fd);
                std::lock_guard lock(mutex_);
                commands_.push_back(command);
                if (command.rfind("PORT ", 0) == 0) {
                    // Only the last PORT command counts for the later data steps.
                    dataAddress = ParsePort(command);
                }
            } else if (step == "C") {
                // Ends the loop early: later steps never run, and the connection is closed below.
                break;
            } else if (step == "W") {
                char c;
                // Incoming bytes are discarded; the step ends on close, on error or after 15 s of
                // silence.
                while (WaitIn(fd) && ::recv(fd, &c, 1, 0) == 1) {
                }
            } else if (step.rfind("L:", 0) == 0) {
                // Example: "L:5000" sends 5000 'x' bytes with no line end.
                SendAll(fd, std::string(std::stoul(arg), 'x'));
            } else if (step.rfind("D:", 0) == 0) {
                const Connection data(dataAddress);
                std::string body(std::stoul(arg), '\0');
                for (size_t i = 0; i < body.size(); ++i) {
                    // The body cycles through the alphabet, so "D:28" sends
                    // "abcdefghijklmnopqrstuvwxyzab". Destroying `data` at the end of the step
                    // closes it and marks the end of the body.
                    body[i] = static_cast<char>('a' + i % 26);
                }
                SendAll(data.Fd(), body);
            } else if (step == "U") {
                const Connection data(dataAddress);
                char buffer[4096];
                ssize_t n = 0;
                while (WaitIn(data.Fd()) && (n = ::recv(data.Fd(), buffer, sizeof buffer, 0)) > 0) {
                    uploaded_.append(buffer, static_cast<size_t>(n));
                }
                // Only a failed recv with ECONNRESET counts as "reset". An orderly close, and also
                // a wait that ran out, give "closed".
                uploadEnd_ = n < 0 && errno == ECONNRESET ? "reset" : "closed";
            } else if (step == "I") {
                const Connection intruder(dataAddress, "127.0.0.2");
                SendAll(intruder.Fd(), "not the server's data");
                ::shutdown(intruder.Fd(), SHUT_WR);
                char c;
                bool closed = false;
                // A close with our bytes unread comes as a reset.
                while (!closed && WaitIn(intruder.Fd())) {
                    // A recv of 0 or an error both mean the client dropped the connection; data
                    // from the client keeps the loop waiting.
                    closed = ::recv(intruder.Fd(), &c, 1, 0) <= 0;
                }
                if (!closed) {
                    throw std::runtime_error("the client kept a data connection from another host");
                }
            } else {
                throw std::runtime_error("unknown step " + step);
            }
        }
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        // The message is kept for Problem, and steps that already ran keep their results.
        problem_ = e.what();
    }
    // Closing the socket and clearing connection_ under the mutex keep the destructor from
    // shutting down a descriptor number that may be reused.
    std::lock_guard lock(mutex_);
    if (fd >= 0) {
        ::close(fd);
    }
    connection_ = -1;
}

// The port was free a moment ago and nothing listens on it now, but another process may bind it
// before the caller uses it.
uint16_t RefusedPort() {
    uint16_t port = 0;
    const int fd = ListenLoopback(port);
    ::close(fd);
    return port;
}

} // namespace obnovnik
