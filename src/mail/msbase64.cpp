/*
 * Encodes and decodes base64. Encoding looks up characters two at a time in a 4096-entry table
 * built at compile time, one entry per 12-bit value. Base64EncodeLines turns each 57-byte line
 * into 76 characters and CR LF using eight-byte loads, and Base64Encode handles whole groups and
 * then pads the last one or two bytes. Decoding shifts six bits per character into an accumulator
 * and emits a byte whenever eight are ready.
 */
#include "mail/msbase64.h"

#include "mail/mserrors.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace obnovnik {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Any character outside the alphabet throws, including CR, LF and blanks.
int ValueOf(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    throw EMessageParserError("Invalid Character");
}

// The two characters of each 12-bit half of a group of three bytes.
using CharPair = std::array<char, 2>;
constexpr std::array<CharPair, 4096> kPairs = [] {
    std::array<CharPair, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Entry 65 (0x041) has 1 in its high six bits and 1 in its low six bits, so it holds "BB".
        pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    }
    return pairs;
}();

// Four characters for the 24 bits of `v`.
inline void PutGroup(std::uint32_t v, char* out) {
    // For "Man", v is 0x4D616E: 0x4D6 gives "TW" and 0x16E gives "Fu", making "TWFu".
    std::memcpy(out, kPairs[v >> 12].data(), 2);
    std::memcpy(out + 2, kPairs[v & 0xFFF].data(), 2);
}

inline std::uint32_t Triple(const unsigned char* in) {
    return (static_cast<std::uint32_t>(in[0]) << 16) | (static_cast<std::uint32_t>(in[1]) << 8) |
           in[2];
}

// The eight bytes at `in` as one big-endian number.
inline std::uint64_t Load64(const unsigned char* in) {
    std::uint64_t v = 0;
    std::memcpy(&v, in, sizeof v);
    if constexpr (std::endian::native == std::endian::little) {
        // After the swap the first byte sits in the top bits on any host.
        v = __builtin_bswap64(v);
    }
    return v;
}

} // namespace

char* Base64EncodeLines(const char* bytes, std::size_t lines, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t line = 0; line < lines; ++line) {
        // Two groups from each eight-byte load; the last load of a line ends at byte 56.
        for (int k = 0; k < 9; ++k) {
            const std::uint64_t v = Load64(in);
            // Bits 40–63 are bytes 0–2 and bits 16–39 are bytes 3–5; the low two bytes are ignored
            // and loaded again in the next step.
            PutGroup(static_cast<std::uint32_t>(v >> 40), out);
            PutGroup(static_cast<std::uint32_t>(v >> 16) & 0xFFFFFF, out + 4);
            in += 6;
            out += 8;
        }
        // Bytes 54–56 are taken three at a time, so no load reaches past the line's 57th byte: 9×8
        // + 4 characters make 76, and CR LF make 78.
        PutGroup(Triple(in), out);
        in += 3;
        out[4] = '\r';
        out[5] = '\n';
        out += 6;
    }
    return out;
}

std::string Base64Encode(std::string_view bytes) {
    // Five bytes give one whole group and a rest of 2, hence four characters, then three more and
    // one "=".
    const std::size_t whole = bytes.size() / 3;
    std::string out(whole * 4, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t g = 0; g < whole; ++g) {
        PutGroup(Triple(in + 3 * g), out.data() + 4 * g);
    }
    const std::size_t i = whole * 3;
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) {
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        // One leftover byte gives two characters and "=="; two give three characters and "=".
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') {
            // Everything after the first "=" is ignored.
            break;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(ValueOf(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            // Only the low `count` bits are still pending, so older bits that shift out of the
            // word are not needed. Fewer than eight bits left at the end are dropped: "TWE" is 18
            // bits and gives "Ma".
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

} // namespace obnovnik
