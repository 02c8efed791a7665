/*
 * Starts the standin-sqlserver program as a child process with port 0, a fresh data folder and the
 * fixed password. It reads the child's first stdout line to learn the port the system picked, and
 * later stops the child with SIGTERM, then SIGKILL if it does not exit in time. The constructor,
 * Stop and the destructor share pid_. Stop resets pid_ to -1, so a second Stop, or the destructor
 * after an explicit Stop, does nothing. MakeDatabase writes SQLite files straight into the data
 * folder, and ConnectionString builds the ODBC string from the learned port.
 */
#include "standin_process.h"

#include "sqlite_exec.h"

#include <gtest/gtest.h>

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
constexpr int kStopMs = 20000;

// Reads the first line from `fd`, waiting at most `ms` in all.
std::string ReadFirstLine(int fd, int ms) {
    // One deadline covers all the reads, so a child that sends its bytes slowly still fails once
    // ms has passed in total.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd wait{fd, POLLIN, 0};
        // Used-up time, a poll timeout (0) and a poll error (-1) all count as the child not
        // reporting in time.
        if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0) {
            throw std::runtime_error("the stand-in did not report its port; got: " + line);
        }
        char c;
        // A read of 0 bytes means the child closed its stdout, for example by exiting.
        if (::read(fd, &c, 1) != 1) {
            throw std::runtime_error("the stand-in ended before reporting its port: " + line);
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

// Waits for the child to end, at most `ms`; true when it ended.
bool WaitExit(pid_t pid, int ms, int& status) {
    // A pidfd becomes readable when the process ends, which lets poll bound the wait. If
    // pidfd_open fails, the code skips the poll and goes straight to an unbounded waitpid.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd wait{pidfd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, ms);
        ::close(pidfd);
        if (ready <= 0) {
            return false;
        }
    }
    // Reaps the child and fills status. The function returns false on a timeout or when waitpid
    // reports another pid or an error.
    return ::waitpid(pid, &status, 0) == pid;
}

} // namespace

StandinProcess::StandinProcess(const std::vector<std::string>& extraArgs) {
    const std::string program = OBNOVNIK_BINARY_DIR "/standin-sqlserver";
    std::vector<std::string> args = {
        program,     "--port",        "0",      "--data", data_.path().string(), "--server-name",
        kServerName, "--sa-password", kPassword};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int out[2];
    // O_CLOEXEC keeps both ends out of the child. The dup2 action gives the child a copy of the
    // write end as its stdout, and that copy does not carry the flag.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }
    try {
        const std::string line = ReadFirstLine(out[0], kStartMs);
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) != 0) {
            throw std::runtime_error("unexpected first line: " + line);
        }
        // For the line "listening on 14330" the port is 14330. stoi throws on text that is not a
        // number, and the catch then stops the child and rethrows.
        port_ = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
    } catch (...) {
        ::close(out[0]);
        // Stop ends the child before the exception leaves, because a constructor that throws never
        // runs its destructor.
        Stop();
        throw;
    }
    ::close(out[0]);
}

StandinProcess::~StandinProcess() {
    // A sanitizer report or a crash inside the stand-in shows as a failed exit.
    if (pid_ > 0) {
        const int status = Stop();
        if (status != 0) {
            ADD_FAILURE() << "the stand-in ended with status " << status;
        }
    }
}

int StandinProcess::Stop() {
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    int result = -1;
    if (WaitExit(pid_, kStopMs, status)) {
        // A death by signal gives -1 rather than a status, and so does the SIGKILL path.
        result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return result;
}

void StandinProcess::MakeDatabase(const std::string& name, const std::string& sql) const {
    SqliteExec(data_ / (name + ".db"), sql);
}

std::string StandinProcess::ConnectionString(const std::string& database,
                                             const std::string& extra) const {
    return "DRIVER={SQL Server};SERVER=127.0.0.1," + std::to_string(port_) +
           ";UID=sa;PWD=" + kPassword + ";DATABASE=" + database + ";ClientCharset=UTF-8;" + extra;
}

} // namespace obnovnik
