#include "app/ikexec.h"

#include "app/detached_start.h"
#include "platform/existing_name.h"
#include "platform/filenames.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

extern char** environ;

namespace obnovnik {

namespace {

constexpr int kStillActive = 259;

bool IsPeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    return in.read(magic, sizeof magic) && magic[0] == 'M' && magic[1] == 'Z';
}

int ExitCode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + WTERMSIG(status);
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return ExitCode(status);
}

// False when the limit passed first; the process is then left running, as on Windows.
bool WaitLimited(pid_t pid, int timeLimitMs) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return true;
    }
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, timeLimitMs);
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    return ready != 0;
}

} // namespace

int ikExec(const std::string& commandLine, int timeLimitMs) {
    std::vector<std::string> arguments = SplitWindowsCommandLine(commandLine);
    if (arguments.empty()) {
        return -1;
    }
    std::string& program = arguments.front();
    const NamePattern split = SplitPattern(program);
    if (!split.folder.empty()) {
        program = ExistingName(split.folder, split.name);
    }
    if (IsPeFile(program)) {
        arguments.insert(arguments.begin(), "wine");
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    if (timeLimitMs > 0 && !WaitLimited(pid, timeLimitMs)) {
        return kStillActive;
    }
    return WaitFor(pid);
}

} // namespace obnovnik
