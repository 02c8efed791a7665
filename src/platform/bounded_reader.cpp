/*
 * Holds one read-only descriptor of a regular file together with the size that fstat reported when
 * it was opened. Read copies a bounded piece at a given offset with pread, so reads share no file
 * position. The reader owns the descriptor: a move hands it over and leaves -1 behind, and the
 * destructor closes it.
 */
#include "platform/bounded_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace obnovnik {

std::optional<BoundedReader> BoundedReader::Open(const std::string& path) {
    // O_NONBLOCK keeps a named pipe from blocking the open; regular files ignore it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    // A negative st_size is refused here, so the cast to unsigned below cannot turn it into a huge
    // size.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return std::nullopt;
    }
    return BoundedReader(fd, static_cast<uint64_t>(st.st_size));
}

BoundedReader::BoundedReader(BoundedReader&& other) noexcept : fd_(other.fd_), size_(other.size_) {
    other.fd_ = -1;
}

BoundedReader& BoundedReader::operator=(BoundedReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

BoundedReader::~BoundedReader() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<std::vector<uint8_t>> BoundedReader::Read(uint64_t offset, uint64_t length,
                                                        uint64_t maxLength) const {
    // Both checks come before the vector is built, so a length taken from file contents that
    // exceeds the file or maxLength never allocates.
    if (!Contains(offset, length) || length > maxLength) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    size_t done = 0;
    // pread may return fewer bytes than asked for, so each pass continues at offset + done.
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt; // the file shrank or cannot be read
        }
        done += static_cast<size_t>(n);
    }
    return bytes;
}

} // namespace obnovnik
