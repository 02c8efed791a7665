#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace obnovnik {

// Little-endian fields of binary headers. The caller has checked that the field lies in bytes.
inline uint16_t Le16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

inline uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(Le16(bytes, at)) | static_cast<uint32_t>(Le16(bytes, at + 2))
                                                        << 16;
}

inline uint64_t Le64(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint64_t>(Le32(bytes, at)) | static_cast<uint64_t>(Le32(bytes, at + 4))
                                                        << 32;
}

} // namespace obnovnik
