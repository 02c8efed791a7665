#include "app/ikexec.h"

#include "app/exec_command.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

extern char** environ;

namespace obnovnik {

namespace {

// Windows' STILL_ACTIVE: what the callers know a time-out by.
constexpr int kStillActive = 259;
// Without a pidfd nothing announces the end; the wait looks again this often.
constexpr int kTickMs = 20;

int ExitCode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + WTERMSIG(status);
}

// The file actions and attributes of a start, freed on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        if (spare_ >= 0) {
            ::close(spare_);
        }
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool Prepare(int siteLock) {
        // No input the tool could wait for; only the standard descriptors (and the site's lock)
        // reach it, whatever a library of this process opened without O_CLOEXEC (the database
        // driver's sockets).
        int keep = STDERR_FILENO + 1;
        if (siteLock >= 0) {
            // dup2 onto another number clears close-on-exec; the spare is never 3 itself.
            spare_ = ::fcntl(siteLock, F_DUPFD_CLOEXEC, 10);
            if (spare_ < 0 || posix_spawn_file_actions_adddup2(&actions_, spare_, keep) != 0) {
                return false;
            }
            ++keep;
        }
        if (posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) !=
                0 ||
            posix_spawn_file_actions_addclosefrom_np(&actions_, keep) != 0) {
            return false;
        }
        // Signals this process ignores or blocks would be inherited.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        // Its own process group, so that the time limit also ends what the tool started.
        return posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
               posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
               posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK |
                                                          POSIX_SPAWN_SETSIGDEF |
                                                          POSIX_SPAWN_SETPGROUP) == 0;
    }

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
    int spare_ = -1;
};

// A started process. Leaving before its end has been seen (an exception in the wait) ends it.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {
        // Close-on-exec by definition. Missing on kernels before 5.3 and under some
        // container filters: the wait then looks every tick.
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    }
    ~Child() {
        if (pid_ > 0) {
            Kill();
        }
        if (pidfd_ >= 0) {
            ::close(pidfd_);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int Pidfd() const { return pidfd_; }

    // The exit code once the process has ended.
    std::optional<int> Ended() {
        int status = 0;
        pid_t got = 0;
        do {
            got = ::waitpid(pid_, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got == 0) {
            return std::nullopt;
        }
        pid_ = -1;
        // Reaped by someone else (SIGCHLD ignored): its code is lost, and success is not known.
        return got < 0 ? 1 : ExitCode(status);
    }

    // Ends the process and everything it started, and reaps it. The group still exists while
    // the process is unreaped, so its number cannot have passed to another.
    void Kill() {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_;
    int pidfd_ = -1;
};

int WaitInEventLoop(Child& child, int timeLimitMs) {
    bool expired = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&expired] { expired = true; });
    if (timeLimitMs > 0) {
        limit.start(timeLimitMs);
    }
    QTimer tick;
    std::unique_ptr<QSocketNotifier> ended;
    if (child.Pidfd() >= 0) {
        // Readable once the process has ended; disarmed then, since it stays readable.
        ended = std::make_unique<QSocketNotifier>(child.Pidfd(), QSocketNotifier::Read);
        QObject::connect(ended.get(), &QSocketNotifier::activated,
                         [&ended] { ended->setEnabled(false); });
    } else {
        QObject::connect(&tick, &QTimer::timeout, [] {});
        tick.start(kTickMs);
    }
    for (;;) {
        if (const auto code = child.Ended()) {
            return *code;
        }
        if (expired) {
            child.Kill();
            return kStillActive;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Without an application there is no event loop: the thread sleeps in poll.
int WaitBlocking(Child& child, int timeLimitMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs);
    for (;;) {
        if (const auto code = child.Ended()) {
            return *code;
        }
        int timeout = -1;
        if (timeLimitMs > 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                child.Kill();
                return kStillActive;
            }
            timeout = static_cast<int>(left);
        }
        pollfd ended{child.Pidfd(), POLLIN, 0};
        if (child.Pidfd() < 0) {
            timeout = timeout < 0 ? kTickMs : std::min(timeout, kTickMs);
        }
        ::poll(&ended, child.Pidfd() >= 0 ? 1 : 0, timeout);
    }
}

} // namespace

int ikExec(const std::string& commandLine, int timeLimitMs, int siteLock) {
    try {
        auto arguments = ExecArguments(commandLine);
        if (!arguments) {
            return -1;
        }
        std::vector<char*> argv;
        for (auto& argument : *arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        SpawnSetup setup;
        if (!setup.Prepare(siteLock)) {
            return -1;
        }
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], setup.Actions(), setup.Attributes(), argv.data(),
                          environ) != 0) {
            return -1;
        }
        Child child(pid);
        return QCoreApplication::instance() != nullptr ? WaitInEventLoop(child, timeLimitMs)
                                                       : WaitBlocking(child, timeLimitMs);
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace obnovnik
