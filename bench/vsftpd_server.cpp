#include "vsftpd_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace obnovnik::bench {

namespace {

constexpr const char* kProgram = "/usr/sbin/vsftpd";
constexpr int kStartMs = 10000;
// Between two tries to reach a server that is still starting.
constexpr int kRetryMs = 20;
// A port found free can be taken by another program before vsftpd binds it.
constexpr int kPortTries = 5;

// A descriptor closed on scope exit.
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
    int Get() const { return fd_; }

private:
    int fd_;
};

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

uint16_t FreePort() {
    const Descriptor probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (probe.Get() < 0 ||
        ::bind(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("cannot find a free loopback port");
    }
    return ntohs(address.sin_port);
}

// Every session runs as the user that started vsftpd, which needs no root and no system
// account; without chroot, the sandboxes and port 20, the same file serves root and others.
void WriteConfig(const std::filesystem::path& file, const std::filesystem::path& root,
                 const std::filesystem::path& folder, uint16_t port) {
    std::filesystem::create_directory(folder / "empty");
    std::ofstream out(file);
    out << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
        << "\nbackground=NO\nrun_as_launching_user=YES\n"
           "anonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\nwrite_enable=NO\n"
           "anon_root="
        << root.string() << "\nsecure_chroot_dir=" << (folder / "empty").string()
        << "\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
           "port_enable=YES\nconnect_from_port_20=NO\npasv_enable=YES\n"
           "xferlog_enable=NO\nsyslog_enable=NO\nvsftpd_log_file="
        << (folder / "vsftpd.log").string() << "\n";
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// The first line a connection to the port brings, without its line end; empty when nothing
// listens there yet.
std::string Greeting(uint16_t port, int ms) {
    const Descriptor connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(port);
    if (connection.Get() < 0 ||
        ::connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0) {
        return {};
    }
    std::string line;
    char c = 0;
    pollfd wait{connection.Get(), POLLIN, 0};
    while (::poll(&wait, 1, ms) == 1 && ::read(connection.Get(), &c, 1) == 1 && c != '\n') {
        line += c;
    }
    while (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line.empty() ? "(no greeting)" : line;
}

// Waits for the server's greeting: true when it came, false when the server ended first
// (its port was taken). Throws on any other greeting, or when none comes in time.
bool AwaitGreeting(pid_t pid, uint16_t port) {
    const Descriptor exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (exited.Get() < 0) {
        throw std::runtime_error("cannot watch vsftpd");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string greeting = Greeting(port, kStartMs);
        if (greeting.rfind("220", 0) == 0) {
            return true;
        }
        if (!greeting.empty()) {
            throw std::runtime_error("vsftpd greeted with: " + greeting);
        }
        pollfd wait{exited.Get(), POLLIN, 0};
        if (::poll(&wait, 1, kRetryMs) == 1) {
            return false;
        }
    }
    throw std::runtime_error("vsftpd did not answer in time");
}

} // namespace

VsftpdServer::VsftpdServer(const std::filesystem::path& root) {
    if (::access(kProgram, X_OK) != 0) {
        throw std::runtime_error(std::string(kProgram) + " is not installed");
    }
    const std::filesystem::path config = folder_.path() / "vsftpd.conf";
    for (int i = 0; i < kPortTries; ++i) {
        port_ = FreePort();
        WriteConfig(config, root, folder_.path(), port_);
        process_ =
            std::make_unique<SpawnedProcess>(std::vector<std::string>{kProgram, config.string()});
        process_->CloseOutput();
        if (AwaitGreeting(process_->Pid(), port_)) {
            return;
        }
        process_.reset();
    }
    throw std::runtime_error("vsftpd did not start");
}

std::string VsftpdServer::Version() {
    // vsftpd writes its version to descriptor 0, where a connection is in inetd mode.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        ::popen((std::string(kProgram) + " -v 0>&1").c_str(), "r"), ::pclose);
    char text[128] = {};
    std::string line = pipe && std::fgets(text, sizeof text, pipe.get()) != nullptr ? text : "";
    const auto at = line.find("version ");
    if (at == std::string::npos) {
        return "vsftpd";
    }
    line = line.substr(at + 8);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return "vsftpd " + line;
}

} // namespace obnovnik::bench
