/*
 * ReadFull calls Read until the buffer is full or Read returns 0. The string reader copies from
 * the front of its view and drops what it has given; the bytes it views must outlive it.
 */
#include "mail/msbytereader.h"

#include <algorithm>
#include <cstring>

namespace obnovnik {

std::size_t TmsByteReader::ReadFull(char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = Read(buffer + done, size - done);
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

std::size_t TmsStringReader::Read(char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, bytes_.size());
    // memcpy is skipped when n is 0, so an empty view's data pointer is never passed to it.
    if (n > 0) {
        std::memcpy(buffer, bytes_.data(), n);
    }
    bytes_.remove_prefix(n);
    return n;
}

} // namespace obnovnik
