/*
 * Helpers for text placed in result sets: counting SQL Server characters and forcing valid UTF-8.
 */
#include "result_set.h"

#include "platform/utf16.h"

namespace obnovnik::standin {

size_t Utf16Length(const std::string& utf8) {
    size_t units = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) {
            // Continuation bytes are skipped. A lead byte of 0xF0 or more starts a 4-byte
            // sequence, which needs a surrogate pair, so 'é' counts 1 and an emoji counts 2.
            units += b >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

std::string ValidUtf8(std::string text) {
    size_t from = 0;
    for (size_t bad = InvalidUtf8Offset(text); bad != std::string::npos;
         bad = InvalidUtf8Offset(std::string_view(text).substr(from))) {
        text[from + bad] = '?';
        from += bad + 1;
    }
    return text;
}

} // namespace obnovnik::standin
