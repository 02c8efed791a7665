#include "server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace obnovnik {

namespace {

constexpr int kStartMs = 20000;
constexpr int kStopMs = 10000;

std::string ReadFirstLine(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd wait{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0) {
            throw std::runtime_error("the server did not report its port; got: " + line);
        }
        char c;
        if (::read(fd, &c, 1) != 1) {
            throw std::runtime_error("the server ended before reporting its port: " + line);
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

bool WaitExit(pid_t pid, int ms) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd wait{pidfd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, ms);
        ::close(pidfd);
        if (ready <= 0) {
            return false;
        }
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid;
}

} // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (auto& arg : args) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc =
        ::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + args[0]);
    }
    try {
        const std::string line = ReadFirstLine(out[0]);
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) != 0) {
            throw std::runtime_error("unexpected first line: " + line);
        }
        port_ = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
    } catch (...) {
        ::close(out[0]);
        Stop();
        throw;
    }
    ::close(out[0]);
}

ServerProcess::~ServerProcess() {
    Stop();
}

void ServerProcess::Stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    if (!WaitExit(pid_, kStopMs)) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

std::vector<std::string> PythonScript(const std::string& script,
                                      const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     OBNOVNIK_SOURCE_DIR "/tests/integration/net/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace obnovnik
