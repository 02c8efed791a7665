/*
 * Reads a job from Windows-style switches and then replaces one file with another. ParseJob fills
 * a Job. ReplaceFile then calls TryReplace repeatedly: each try copies the source into a temporary
 * file in the destination's folder, copies over the source's permission bits, syncs the file and
 * renames it over the destination. Each try first checks that the source is a regular file that
 * RunsHere accepts. A failure on the source side ends the retries at once. A failure on the
 * destination side is retried each second until the job's RetryFor has passed.
 */
#include "delayed_copy.h"

#include "platform/fileversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace obnovnik::zamudnik {

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

bool ReadNumber(const std::string& text, int& number) {
    // Nine digits at most, so the value never overflows an int. An empty text or a sign is
    // rejected.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    return true;
}

// Reads errno, so it must be called right after the failing call.
std::string Reason(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Removes the temporary file unless it was renamed into place.
struct TempFile {
    std::string path;
    bool keep = false;
    ~TempFile() {
        // An empty path means nothing was created, and the destructor leaves the file system
        // alone.
        if (!path.empty() && !keep) {
            ::unlink(path.c_str());
        }
    }
};

bool WriteAll(int fd, const char* data, size_t size) {
    // Short writes are continued and EINTR is retried. Any other error ends the write with errno
    // set.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One attempt. `sourceFault` tells a source that cannot be read (no use retrying) from a
// destination that cannot be replaced yet.
bool TryReplace(const Job& job, std::string& error, bool& sourceFault) {
    // Every failure up to the RunsHere check counts as a source fault and is not retried.
    sourceFault = true;
    Fd in{::open(job.Source.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0) {
        error = Reason("cannot read", job.Source);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        // Setting errno gives Reason a message, because S_ISREG failing sets none.
        errno = EINVAL;
        error = Reason("not a file:", job.Source);
        return false;
    }
    // Whatever hands us the file, a program that cannot start here must not replace one.
    if (!RunsHere(job.Source)) {
        error = "not a program for this system: '" + job.Source + "'";
        return false;
    }
    // From here on a failure is taken as the destination not being replaceable yet. The exception
    // is a read error, which turns it back into a source fault.
    sourceFault = false;
    const size_t slash = job.Destination.find_last_of('/');
    // The temporary file shares the destination's folder, so the rename stays on one file system.
    // For example, "/x" gives "/", "x" gives "." and "/a/b" gives "/a".
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : job.Destination.substr(0, slash));
    TempFile temp{folder + "/.zamudnik-XXXXXX"};
    // mkostemp rewrites the XXXXXX in temp.path in place, so temp.path then names the created
    // file.
    Fd out{::mkostemp(temp.path.data(), O_CLOEXEC)};
    if (out.fd < 0) {
        // Clearing the path stops TempFile from unlinking a file that was never created.
        temp.path.clear();
        error = Reason("cannot create a file in", folder);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            sourceFault = true;
            error = Reason("cannot read", job.Source);
            return false;
        }
        if (n == 0) {
            break;
        }
        if (!WriteAll(out.fd, buffer, static_cast<size_t>(n))) {
            error = Reason("cannot write", temp.path);
            return false;
        }
    }
    // The destination takes the source's permission bits. fsync puts the data on disk before the
    // rename makes it visible under the destination's name.
    if (::fchmod(out.fd, st.st_mode & 07777) != 0 || ::fsync(out.fd) != 0) {
        error = Reason("cannot write", temp.path);
        return false;
    }
    if (::rename(temp.path.c_str(), job.Destination.c_str()) != 0) {
        error = Reason("cannot replace", job.Destination);
        return false;
    }
    // After the rename, temp.path no longer names this file, and keep stops any unlink.
    temp.keep = true;
    return true;
}

} // namespace

bool ParseJob(const std::vector<std::string>& arguments, Job& job, std::string& error) {
    bool source = false;
    bool destination = false;
    for (const std::string& argument : arguments) {
        // Switches are three characters long. "/S:" alone gives an empty value, which the final
        // check rejects. When a switch is repeated, the last one wins.
        const std::string value = argument.size() > 3 ? argument.substr(3) : std::string();
        if (StartsWithNoCase(argument, "/S:")) {
            job.Source = value;
            source = true;
        } else if (StartsWithNoCase(argument, "/D:")) {
            job.Destination = value;
            destination = true;
        } else if (StartsWithNoCase(argument, "/T:")) {
            // A negative count (a "CopyTime" below zero) waits nothing.
            const bool negative = value.size() > 1 && value[0] == '-';
            // "/T:-5" gives a wait of 0. A bare "-" is not taken as negative, so it fails
            // ReadNumber.
            if (!ReadNumber(negative ? value.substr(1) : value, job.WaitSeconds)) {
                error = "the wait /T: is not a number of seconds: '" + value + "'";
                return false;
            }
            if (negative) {
                job.WaitSeconds = 0;
            }
        } else if (StartsWithNoCase(argument, "/E:")) {
            job.Program = value;
        } else if (StartsWithNoCase(argument, "/P:")) {
            job.Switch = value;
        } else if (argument.rfind("--retry-seconds=", 0) == 0) {
            int seconds = 0;
            if (!ReadNumber(argument.substr(16), seconds)) {
                error = "--retry-seconds needs a number of seconds";
                return false;
            }
            job.RetryFor = std::chrono::seconds(seconds);
        } else {
            error = "unknown argument '" + argument + "'";
            return false;
        }
    }
    if (!source || job.Source.empty() || !destination || job.Destination.empty()) {
        error = "both /S: (the new file) and /D: (the file to replace) are needed";
        return false;
    }
    return true;
}

bool ReplaceFile(const Job& job, std::string& error,
                 const std::function<void(const std::string&)>& report) {
    // The first try always runs, even when RetryFor is zero.
    const auto deadline = std::chrono::steady_clock::now() + job.RetryFor;
    for (;;) {
        bool sourceFault = false;
        if (TryReplace(job, error, sourceFault)) {
            return true;
        }
        // The final error goes back through `error`; only the errors that lead to another try are
        // passed to `report`.
        if (sourceFault || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        report(error + "; trying again");
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

} // namespace obnovnik::zamudnik
