/*
 * Encodes and decodes one uuencode line at a time. Each three bytes become four six-bit values,
 * each written 32 above its value, after a first character that holds the byte count.
 */
#include "mail/msuucode.h"

#include "mail/mserrors.h"

#include <algorithm>
#include <cstdint>

namespace obnovnik {

namespace {

// Value 0 is the grave accent, so that no line carries trailing blanks.
char UuChar(unsigned value) {
    return value == 0 ? '`' : static_cast<char>(32 + value);
}

unsigned UuValue(char c) {
    if (c < ' ' || c > '`') {
        throw EMessageParserError("Invalid Character");
    }
    // The grave accent is 96, and 64 masks to 0, so both it and the blank read as 0.
    return static_cast<unsigned>(c - ' ') & 63u;
}

} // namespace

std::string UuencodeLine(std::string_view block) {
    const std::size_t count = std::min(block.size(), kUuBlockSize);
    std::string data;
    for (std::size_t i = 0; i < count; i += 3) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            v <<= 8;
            if (i + k < count) {
                v |= static_cast<unsigned char>(block[i + k]);
            }
        }
        data += UuChar((v >> 18) & 63);
        data += UuChar((v >> 12) & 63);
        data += UuChar((v >> 6) & 63);
        data += UuChar(v & 63);
    }
    // Keeps only the characters that carry data: 4 bytes give 5 + 1 = 6 of the 8 written, 45 bytes
    // give 60, and 0 bytes leave only the count character.
    const std::size_t keep = count == kUuBlockSize ? 60 : count * 4 / 3 + (count % 3 != 0);
    data.resize(std::min(keep, data.size()));
    return UuChar(static_cast<unsigned>(count)) + data;
}

std::string UudecodeLine(std::string_view line) {
    if (line.empty()) {
        return {};
    }
    const std::size_t count = UuValue(line.front());
    std::string out;
    std::uint32_t bits = 0;
    int have = 0;
    for (const char c : line.substr(1)) {
        bits = ((bits << 6) | UuValue(c)) & 0xFFFFFF;
        have += 6;
        if (have >= 8) {
            have -= 8;
            // Bits beyond the count in the first character are dropped.
            if (out.size() < count) {
                out += static_cast<char>((bits >> have) & 0xFF);
            }
        }
    }
    return out;
}

} // namespace obnovnik
