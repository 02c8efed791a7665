#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace obnovnik::fuzz {

// The fuzz input as a file that readers open by name, kept in memory (memfd), so that a run of
// millions of inputs writes nothing to disk.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace obnovnik::fuzz
