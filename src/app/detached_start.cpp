/*
 * Splits Windows-style command lines and starts programs that outlive the caller. StartDetached
 * forks a middle child, which makes a new session, forks the grandchild that execs the program,
 * and exits at once. The caller reaps the middle child, so no zombie is left behind. A failed exec
 * is reported back through a close-on-exec pipe that the caller reads once the middle child is
 * gone.
 */
#include "app/detached_start.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The caller's whole environment is passed to execve.
extern char** environ;

namespace obnovnik {

std::vector<std::string> SplitWindowsCommandLine(std::string_view line) {
    std::vector<std::string> result;
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i >= n) {
            return result;
        }
        std::string arg;
        bool quoted = false;
        // Inside a group, blanks and tabs belong to the argument; a quote only toggles the group,
        // so a"b c"d gives the single argument ab cd.
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                // Backslashes count only before a quote: 4 give 2 and leave the quote to open or
                // close a group, while 3 give 1 and a literal quote.
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    // Backslashes not followed by a quote are all kept as they are.
                    arg.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                // Inside a group, two quotes give one literal quote.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    // Outside a group, "" opens and closes one, so a lone "" gives an empty
                    // argument.
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        result.push_back(std::move(arg));
    }
}

namespace {

// Closes a descriptor when it goes.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                   std::string& error) {
    // Everything the children need is built before fork: after it only async-signal-safe calls.
    std::vector<std::string> args;
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into args, which must stay alive and unchanged until execve.
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int fds[2];
    // O_CLOEXEC makes a successful execve close the grandchild's write end, so the read below sees
    // end of file instead of waiting for the program to exit.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    Fd readEnd{fds[0]};
    Fd writeEnd{fds[1]};

    const pid_t child = ::fork();
    if (child < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (child == 0) {
        // The middle child leaves at once, so the program is nobody's child to wait for.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execve(program.c_str(), argv.data(), environ);
            const int code = errno;
            // Only errno travels through the pipe; the exit status 127 is read by nothing shown
            // here.
            [[maybe_unused]] const ssize_t written = ::write(fds[1], &code, sizeof code);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(writeEnd.fd);
    // Marking the descriptor closed stops the Fd destructor from closing the number again after it
    // may have been reused.
    writeEnd.fd = -1;
    int status = 0;
    // This retries on EINTR; the middle child exits at once, so this does not wait for the
    // program.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A nonzero status here means the second fork failed, and its errno does not reach the parent,
    // so the message is fixed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "fork failed";
        return false;
    }
    int code = 0;
    ssize_t got = 0;
    do {
        // A full int means the exec failed and names its errno; end of file (0 bytes) means the
        // exec succeeded.
        got = ::read(readEnd.fd, &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof code)) {
        error = std::strerror(code);
        return false;
    }
    return true;
}

} // namespace obnovnik
