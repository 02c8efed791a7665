#pragma once

#include <cstddef>
#include <string_view>

namespace obnovnik {

// A forward-only byte source for the codecs, so that large attachments are read in chunks.
class TmsByteReader {
public:
    virtual ~TmsByteReader() = default;
    // Up to `size` bytes into `buffer`; 0 only at the end.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;

    // Fills `buffer` as far as the source allows; less than `size` only at the end.
    std::size_t ReadFull(char* buffer, std::size_t size);
};

class TmsStringReader : public TmsByteReader {
public:
    explicit TmsStringReader(std::string_view bytes) : bytes_(bytes) {}
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    std::string_view bytes_;
};

} // namespace obnovnik
