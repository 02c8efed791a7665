/*
 * Extracts the SQL text from a TDS batch payload. It skips a leading ALL_HEADERS block when its
 * 32-bit length is plausible and decodes the rest from UTF-16LE to UTF-8.
 */
#include "batch_text.h"

#include "packet_stream.h"
#include "platform/little_endian.h"
#include "platform/utf16.h"

#include <string_view>

namespace obnovnik::standin {

std::string BatchText(const std::vector<uint8_t>& payload) {
    size_t skip = 0;
    if (payload.size() >= 4) {
        const size_t headers = Le32(payload, 0);
        // ALL_HEADERS is there when its length fits; TDS 7.1 clients may omit it.
        if (headers >= 4 && headers <= payload.size() && headers < 1024) {
            skip = headers;
        }
    }
    // An odd byte count cannot be UTF-16 code units.
    if ((payload.size() - skip) % 2 != 0) {
        throw SessionEnd("batch text is not UTF-16");
    }
    std::string text;
    size_t bad = 0;
    if (!Utf16LeToUtf8(std::string_view(reinterpret_cast<const char*>(payload.data()) + skip,
                                        payload.size() - skip),
                       text, bad)) {
        throw SessionEnd("batch text is not UTF-16");
    }
    return text;
}

} // namespace obnovnik::standin
