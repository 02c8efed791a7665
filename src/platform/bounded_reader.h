#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace obnovnik {

// Reads pieces of a regular file by offset. Every read is checked against the file's size
// before anything is allocated, so sizes that a file declares can never reach past its end.
class BoundedReader {
public:
    // Empty for a missing file, a directory, a device or a pipe.
    static std::optional<BoundedReader> Open(const std::string& path);

    BoundedReader(BoundedReader&& other) noexcept;
    BoundedReader& operator=(BoundedReader&& other) noexcept;
    BoundedReader(const BoundedReader&) = delete;
    BoundedReader& operator=(const BoundedReader&) = delete;
    ~BoundedReader();

    uint64_t Size() const { return size_; }
    bool Contains(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    // Empty when the piece is not wholly inside the file or longer than maxLength.
    std::optional<std::vector<uint8_t>> Read(uint64_t offset, uint64_t length,
                                             uint64_t maxLength = kDefaultMaxLength) const;

    static constexpr uint64_t kDefaultMaxLength = 16 * 1024 * 1024;

private:
    BoundedReader(int fd, uint64_t size) : fd_(fd), size_(size) {}

    int fd_;
    uint64_t size_;
};

} // namespace obnovnik
