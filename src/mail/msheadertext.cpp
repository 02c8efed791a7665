/*
 * Decodes the encoded words of received header text and builds B-encoded words for outgoing text.
 * DecodeHeaderText walks the text with FindWord, copies the plain text between words, and decodes
 * each word's payload as base64 or Q. The charset is never applied, so the result is raw bytes.
 * The two encoders either wrap a whole ISO-2022-JP text in one word or split 8-bit text into
 * several UTF-8 words.
 */
#include "mail/msheadertext.h"

#include "mail/msbase64.h"
#include "mail/msstrings.h"

#include <algorithm>
#include <optional>

namespace obnovnik {

namespace {

struct EncodedWord {
    std::size_t begin = 0; // the "=?"
    std::size_t end = 0;   // just past the "?="
    char kind = 'B';
    std::string_view text;
};

// Finds the next well-formed encoded word at or after `from`. `unterminated` is set to the
// position of an "=?charset?X?" whose "?=" never comes.
std::optional<EncodedWord> FindWord(std::string_view s, std::size_t from,
                                    std::size_t& unterminated) {
    unterminated = std::string_view::npos;
    for (std::size_t start = s.find("=?", from); start != std::string_view::npos;
         start = s.find("=?", start + 2)) {
        // q1 ends the charset, and the encoding must be one letter between two "?". In
        // "=?utf-8?q?a_b?=", q1 is 7, the kind is 'Q' and the payload starts at 10.
        const std::size_t q1 = s.find('?', start + 2);
        if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') {
            continue;
        }
        const char kind = UpperAscii(s.substr(q1 + 1, 1))[0];
        if (kind != 'B' && kind != 'Q') {
            continue;
        }
        const std::size_t textBegin = q1 + 3;
        const std::size_t close = s.find("?=", textBegin);
        if (close == std::string_view::npos) {
            // Returning with no word makes DecodeHeaderText drop everything from this "=?" on.
            unterminated = start;
            return std::nullopt;
        }
        return EncodedWord{start, close + 2, kind, s.substr(textBegin, close - textBegin)};
    }
    return std::nullopt;
}

std::string DecodeQ(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 1 < text.size() && HexValue(text[i + 1]) >= 0) {
            const int high = HexValue(text[i + 1]);
            if (i + 2 < text.size() && HexValue(text[i + 2]) >= 0) {
                out += static_cast<char>(high * 16 + HexValue(text[i + 2]));
                i += 2;
            } else if (i + 2 == text.size()) {
                out += static_cast<char>(high);
                i += 1;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

bool IsBlankOnly(std::string_view s) {
    return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

} // namespace

std::string DecodeHeaderText(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    bool afterWord = false;
    for (;;) {
        std::size_t unterminated = std::string_view::npos;
        const std::optional<EncodedWord> word = FindWord(text, pos, unterminated);
        if (!word) {
            const std::size_t stop =
                unterminated == std::string_view::npos ? text.size() : unterminated;
            out += text.substr(pos, stop - pos);
            break;
        }
        // Two words separated only by blanks decode to their joined payloads. The blank in "a
        // =?x?B?...?=" is kept, because no word comes before it.
        const std::string_view between = text.substr(pos, word->begin - pos);
        // Blanks between two adjacent encoded words are folding, not text.
        if (!(afterWord && IsBlankOnly(between))) {
            out += between;
        }
        out += word->kind == 'B' ? Base64Decode(word->text) : DecodeQ(word->text);
        pos = word->end;
        afterWord = true;
    }
    return out;
}

std::string EncodeHeaderJis(std::string_view text) {
    if (text.empty() || text.front() != '\x1B') {
        return std::string(text);
    }
    return CutChars("=?ISO-2022-JP?B?" + Base64Encode(text) + "?=");
}

std::string EncodeHeaderUtf8(std::string_view text) {
    bool eightBit = false;
    for (const char c : text) {
        eightBit = eightBit || static_cast<unsigned char>(c) >= 0x80;
    }
    if (!eightBit) {
        return std::string(text);
    }
    // Words of at most 45 bytes stay within the 75 characters that a word may have, and
    // each word ends on a character boundary.
    constexpr std::size_t kWordBytes = 45;
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = std::min(text.size(), i + kWordBytes);
        // Moves end back over UTF-8 continuation bytes (10xxxxxx) so the next word starts on a
        // lead byte. If byte 45 is the second byte of a two-byte character, the word takes 44
        // bytes. end > i + 1 keeps at least one byte per word.
        while (end < text.size() && end > i + 1 &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        if (!out.empty()) {
            out += ' ';
        }
        out += "=?UTF-8?B?" + Base64Encode(text.substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

} // namespace obnovnik
