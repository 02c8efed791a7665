/*
 * Converts UTF-8 to ISO-8859-1 by decoding each sequence to its code point and keeping the low
 * byte. Any malformed, truncated or overlong sequence returns the whole input unchanged. A code
 * point above 0xFF raises only after the whole text has passed, so malformed input never raises.
 */
#include "mail/mslatin1.h"

#include "mail/mserrors.h"

namespace obnovnik {

std::string Utf8ToLatin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool beyond = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned code = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return std::string(text);
        }
        if (i + length > text.size()) {
            return std::string(text);
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return std::string(text);
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms are not UTF-8 either.
        if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
            (length == 4 && code < 0x10000)) {
            return std::string(text);
        }
        // "é" (C3 A9) gives code 0xE9 and one byte. "€" (E2 82 AC) gives 0x20AC, which marks the
        // text as beyond the set.
        beyond = beyond || code > 0xFF;
        out += static_cast<char>(code & 0xFF);
        i += length;
    }
    if (beyond) {
        throw EMessageError("The text holds characters that ISO-8859-1 lacks");
    }
    return out;
}

} // namespace obnovnik
