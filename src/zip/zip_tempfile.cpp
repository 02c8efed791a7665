/*
 * Creates a uniquely named file in a folder, writes it, and then either renames it over the final
 * path or deletes it.
 */
#include "zip/zip_tempfile.h"

#include "zip/mhzip.h"
#include "zip/zip_error.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>

namespace obnovnik {

namespace {

std::string RandomSuffix() {
    // One counter serves the whole process, seeded from random_device and advanced atomically, so
    // each call gets a different value, printed as eight hex digits.
    static std::atomic<unsigned> counter{std::random_device{}()};
    char text[16];
    std::snprintf(text, sizeof text, "%08x", counter.fetch_add(0x9E3779B9u));
    return text;
}

} // namespace

TempFile::TempFile(const std::string& folder, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A short fixed name: the final name may already be as long as the system allows.
        std::string path = folder + "/.mhzip-" + RandomSuffix();
        // O_EXCL makes creation fail on a name already taken. Only that case, EEXIST, is retried,
        // up to 100 times; any other error throws at once.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            path_ = std::move(path);
            fd_.Reset(fd);
            return;
        }
        if (errno != EEXIST) {
            ThrowSystemError(kZipCannotWrite, errno, "cannot create a file in " + folder);
        }
    }
    ThrowSystemError(kZipCannotWrite, EEXIST, "cannot create a file in " + folder);
}

TempFile::~TempFile() {
    if (!committed_) {
        fd_.Reset();
        ::unlink(path_.c_str());
    }
}

void TempFile::Write(const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    // write may take fewer bytes than asked, so the loop continues from where it stopped; EINTR
    // repeats the same write.
    while (size > 0) {
        const ssize_t n = ::write(fd_.Get(), p, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowSystemError(kZipCannotWrite, errno, "cannot write " + path_);
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void TempFile::Commit(const std::string& finalPath) {
    // Closing before the rename makes a late write error fail the commit while the final name
    // still holds its old content. If rename fails, committed_ stays false and the destructor
    // removes the file.
    if (const int err = fd_.Close(); err != 0) {
        ThrowSystemError(kZipCannotWrite, err, "cannot write " + finalPath);
    }
    if (::rename(path_.c_str(), finalPath.c_str()) != 0) {
        ThrowSystemError(kZipCannotWrite, errno, "cannot write " + finalPath);
    }
    committed_ = true;
}

} // namespace obnovnik
