/*
 * Runs a program under ptrace to time it and read its peak resident size just before it exits. The
 * child redirects its streams, enters the folder and asks to be traced before exec. The parent
 * then handles each stop: the first SIGTRAP, after exec, turns on exit events; the exit event
 * reads VmHWM while the process still exists; any other stop is resumed with its own signal. The
 * loop ends on the final waitpid status, which Succeeded reads.
 */
#include "traced_run.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <initializer_list>
#include <stdexcept>

namespace obnovnik::bench {

namespace {

long PeakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number follows the tag after spaces and before " kB"; stol skips the spaces and
        // stops at the unit. The result stays 0 when no such line is read.
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// In the child between fork and exec: nothing here may allocate.
bool Redirect(const char* file, int flags, std::initializer_list<int> targets) {
    // O_CLOEXEC closes this descriptor at exec, while the dup2 copies stay open, so only the
    // targets reach the program.
    const int fd = ::open(file, flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    for (const int target : targets) {
        if (::dup2(fd, target) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

bool TracedRun::Succeeded() const {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TracedRun RunTraced(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
                    const std::string& input, const std::string& output) {
    // The arguments and the folder string are built before fork, so the child allocates nothing.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const std::string folder = workDir.string();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    if (pid == 0) {
        if ((!input.empty() && !Redirect(input.c_str(), O_RDONLY, {STDIN_FILENO})) ||
            (!output.empty() && !Redirect(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                          {STDOUT_FILENO, STDERR_FILENO})) ||
            ::chdir(folder.c_str()) != 0 || ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            // Exit code 127 on any failure before exec, so Succeeded reports false.
            _exit(127);
        }
        ::execvp(args[0], args.data()); // stops with SIGTRAP for the tracer
        _exit(127);
    }
    TracedRun run;
    int status = 0;
    while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int forward = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            run.peakKiB = PeakKiB(pid);
        } else if (WSTOPSIG(status) == SIGTRAP && run.peakKiB == 0) {
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
        } else {
            forward = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, forward);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = status;
    return run;
}

} // namespace obnovnik::bench
