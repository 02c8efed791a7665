/*
 * Converts between UTF-8, UTF-16LE bytes and code points, refusing malformed input. DecodeUtf8
 * checks one UTF-8 sequence; InvalidUtf8Offset and Utf8ToUtf16Le walk text with it. Utf16LeToUtf8
 * joins surrogate pairs and encodes through AppendUtf8.
 */
#include "platform/utf16.h"

#include "platform/codepage.h"

namespace obnovnik {

namespace {

// For example, U+00E9 takes the two-byte branch: 0xC0|3 gives 0xC3 and 0x80|0x29 gives 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when it is not valid.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len;
    char32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, min = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is invalid.
    if (i + len > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses overlong forms, so C0 80 gives 0, which is below min 0x80. It also refuses values
    // past U+10FFFF and surrogate values.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

} // namespace

// Gives the offset of the first invalid byte, or npos when the whole text is valid.
size_t InvalidUtf8Offset(std::string_view text) {
    char32_t cp;
    for (size_t i = 0; i < text.size();) {
        const size_t len = DecodeUtf8(text, i, cp);
        if (len == 0) {
            return i;
        }
        i += len;
    }
    return std::string_view::npos;
}

bool Utf16LeToUtf8(std::string_view bytes, std::string& out, size_t& badOffset) {
    out.clear();
    out.reserve(bytes.size());
    auto unit = [&](size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (size_t i = 0; i < bytes.size(); i += 2) {
        // An odd trailing byte is reported at its own offset. out keeps what was converted before
        // it.
        if (i + 1 >= bytes.size()) {
            badOffset = i;
            return false;
        }
        char32_t cp = unit(i);
        // A low surrogate with no high one before it.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            badOffset = i;
            return false;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // i+3 < size makes sure both bytes of the next unit exist. Otherwise low is 0, which
            // fails the range test, so the high surrogate's offset is reported.
            const char32_t low = i + 3 < bytes.size() ? unit(i + 2) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                badOffset = i;
                return false;
            }
            // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. i moves past both
            // units.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, cp);
    }
    return true;
}

std::string Utf8ToUtf16Le(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    auto put = [&](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    char32_t cp;
    for (size_t i = 0; i < utf8.size();) {
        const size_t len = DecodeUtf8(utf8, i, cp);
        if (len == 0) {
            throw ECodePage("Besedilo ni veljaven UTF-8 (bajt na mestu " + std::to_string(i) +
                            ").");
        }
        // The reverse of the pairing: 0x1F600 - 0x10000 = 0xF600 gives high D83D (0x3D) and low
        // DE00 (0x200).
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
        i += len;
    }
    return out;
}

} // namespace obnovnik
