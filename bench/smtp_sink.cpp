// An SMTP sink for the mail benchmark: the Python test server spends more time per message than
// either client, so it would decide the comparison. One session at a time on 127.0.0.1, a port
// the system picks; prints "listening on PORT". Message N goes to FOLDER as N.eml (the text as
// taken, dots undone, before the final reply), as the test server writes it. Ends on SIGTERM.
//   smtp_sink FOLDER
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The received bytes of one session, line by line, with large reads.
class Lines {
public:
    explicit Lines(int fd) : fd_(fd), buffer_(1 << 20) {}

    // The next line with its CR LF; false at the end of the session.
    bool Next(std::string_view& line) {
        for (;;) {
            const auto* start = buffer_.data() + begin_;
            const auto* found = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
            if (found != nullptr) {
                const size_t length = static_cast<size_t>(found - start) + 1;
                line = std::string_view(start, length);
                begin_ += length;
                return true;
            }
            if (begin_ > 0) {
                std::memmove(buffer_.data(), start, end_ - begin_);
                end_ -= begin_;
                begin_ = 0;
            }
            if (end_ == buffer_.size()) {
                buffer_.resize(buffer_.size() * 2);
            }
            const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
            if (n <= 0) {
                return false;
            }
            end_ += static_cast<size_t>(n);
        }
    }

private:
    int fd_;
    std::vector<char> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

void Reply(int fd, const std::string& text) {
    const std::string line = text + "\r\n";
    for (size_t sent = 0; sent < line.size();) {
        const ssize_t n = ::write(fd, line.data() + sent, line.size() - sent);
        if (n <= 0) {
            return;
        }
        sent += static_cast<size_t>(n);
    }
}

bool Command(std::string_view line, const char* verb) {
    const size_t length = std::strlen(verb);
    if (line.size() < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) != verb[i]) {
            return false;
        }
    }
    return true;
}

void Session(int fd, const std::string& folder, int& count) {
    Reply(fd, "220 sink ready");
    Lines lines(fd);
    std::string_view line;
    while (lines.Next(line)) {
        if (Command(line, "DATA")) {
            Reply(fd, "354 End data with <CR><LF>.<CR><LF>");
            const std::string path = folder + "/" + std::to_string(++count);
            {
                std::ofstream out(path + ".part", std::ios::binary);
                while (lines.Next(line) && line != ".\r\n") {
                    if (line.starts_with('.')) {
                        line.remove_prefix(1);
                    }
                    out.write(line.data(), static_cast<std::streamsize>(line.size()));
                }
            }
            std::rename((path + ".part").c_str(), (path + ".eml").c_str());
            Reply(fd, "250 Message accepted for delivery");
        } else if (Command(line, "QUIT")) {
            Reply(fd, "221 Bye");
            return;
        } else {
            Reply(fd, "250 OK");
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: smtp_sink FOLDER\n");
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("smtp_sink");
        return 1;
    }
    std::printf("listening on %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    int count = 0;
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        Session(fd, argv[1], count);
        ::close(fd);
    }
}
