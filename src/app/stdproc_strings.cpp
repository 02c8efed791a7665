/*
 * String helpers for the program's formatting, parsing and encoding: repeating a character,
 * zero-padding a number, fitting text to a character count, strict integer parsing,
 * percent-encoding in Windows-1250 within a byte budget, keeping only ASCII letters and digits,
 * taking the host from a server entry, and a local timestamp. The first three catch
 * std::exception, record it through WriteErrorRecord under their own name, and return whatever
 * they had built by then.
 */
#include "app/stdproc.h"

#include "app/errorrecord.h"
#include "db/characters.h"
#include "platform/codepage.h"
#include "platform/utf16.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace obnovnik {

namespace {

bool IsAsciiAlphanumeric(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The byte count of a UTF-8 sequence, judged from its first byte alone: below 0xC0 gives 1, so a
// stray continuation byte becomes its own chunk; 0xC4 gives 2, 0xE2 gives 3, and 0xF0 or above
// gives 4.
size_t SequenceLength(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Windows-1250 bytes of the text; a character that the code page lacks, or a byte that is not
// UTF-8, becomes '?' as Windows' own conversion gave it.
std::string ToCp1250Lenient(std::string_view utf8) {
    // The whole text is converted in one call, and the per-chunk loop runs only when that call
    // throws ECodePage.
    try {
        return Utf8ToCp1250(utf8);
    } catch (const ECodePage&) {
    }
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        // substr stops at the end of the text, so a sequence cut short at the end becomes a
        // shorter chunk.
        const auto chunk = utf8.substr(i, SequenceLength(static_cast<unsigned char>(utf8[i])));
        try {
            out += Utf8ToCp1250(chunk);
        } catch (const ECodePage&) {
            out += '?';
            // A chunk that is valid UTF-8 but has no Windows-1250 byte is skipped whole. An
            // invalid chunk moves on by only one byte, so the next byte is tried as a new lead.
            // For example, 0xE2 'A' 'B' yields '?' and then 'A' and 'B'.
            if (InvalidUtf8Offset(chunk) != std::string_view::npos) {
                ++i;
                continue;
            }
        }
        i += chunk.size();
    }
    return out;
}

} // namespace

// A count of zero or less gives an empty string.
std::string ReplicateStr(char c, int count) {
    std::string result;
    try {
        if (count > 0) {
            result.assign(static_cast<size_t>(count), c);
        }
    } catch (const std::exception& e) {
        WriteErrorRecord(e, "ReplicateStr");
    }
    return result;
}

// Zeros go in front until the text is width characters long; 7 with width 3 gives "007". A longer
// number is never cut, so 1234 with width 2 stays "1234".
std::string StrZeroInt(int value, int width) {
    std::string result;
    try {
        result = std::to_string(value);
        if (static_cast<int>(result.size()) < width) {
            result.insert(0, static_cast<size_t>(width) - result.size(), '0');
        }
    } catch (const std::exception& e) {
        WriteErrorRecord(e, "StrZeroInt");
    }
    return result;
}

// Length is measured in characters, not bytes. Text that is too long is either cut ("abcdef", 4,
// truncate gives "abcd") or replaced by fill alone ("****"). Shorter text is padded on the right:
// "ab", 4, '.' gives "ab..". A length of zero or less gives an empty result.
std::string FixLengthStrL(std::string_view text, int length, char fill, bool truncate) {
    std::string result;
    try {
        const size_t wanted = length > 0 ? static_cast<size_t>(length) : 0;
        const size_t have = CharacterCount(text);
        if (have > wanted) {
            result = truncate ? CutToCharacters(text, wanted) : std::string(wanted, fill);
        } else {
            result = text;
            result.append(wanted - have, fill);
        }
    } catch (const std::exception& e) {
        WriteErrorRecord(e, "FixLengthStrL");
    }
    return result;
}

// Only leading spaces are skipped: "12 " fails because from_chars stops before the end. An empty
// or all-blank text fails. A value outside int32_t fails. value is written only on success.
bool TryStrToInt(std::string_view text, int32_t& value) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return false;
    }
    text.remove_prefix(first);
    // One '+' is accepted. "+-5" is refused here, because from_chars would otherwise read the '-'
    // as a sign.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return false;
        }
    }
    int32_t parsed = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, parsed);
    if (ec != std::errc() || stop != end) {
        return false;
    }
    value = parsed;
    return true;
}

int32_t StrToIntSafe(std::string_view text) {
    int32_t value = 0;
    // Any text TryStrToInt rejects gives 0.
    return TryStrToInt(text, value) ? value : 0;
}

// budget counts output bytes: 1 for a letter or digit, 3 for an escape. The loop stops before an
// item that would not fit whole, so an escape is never split. For "a b" with budget 3, 'a' leaves
// 2, the space needs 3, and the result is "a".
std::string UrlEncodeLimited(std::string_view text, int budget) {
    std::string result;
    for (char c : ToCp1250Lenient(text)) {
        if (IsAsciiAlphanumeric(c)) {
            if (budget <= 0) {
                break;
            }
            result += c;
            budget -= 1;
        } else {
            if (budget < 3) {
                break;
            }
            char escaped[4];
            // Four bytes hold '%', two hex digits and the terminator. The byte is escaped as
            // unsigned, so 0xE8 gives "%E8".
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            result += escaped;
            budget -= 3;
        }
    }
    return result;
}

std::string OnlyAlphanumeric(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (IsAsciiAlphanumeric(c)) {
            result += c;
        }
    }
    return result;
}

// Everything from the first '(' is dropped, and then bytes at or below a space are trimmed from
// both ends: "host (x)" gives "host".
std::string HostFromServerEntry(std::string_view entry) {
    entry = entry.substr(0, entry.find('('));
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!entry.empty() && blank(entry.front())) {
        entry.remove_prefix(1);
    }
    while (!entry.empty() && blank(entry.back())) {
        entry.remove_suffix(1);
    }
    return std::string(entry);
}

std::string LocalTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16] = {};
    // Fourteen digits, year to second, plus the terminator fit in 16 bytes.
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

} // namespace obnovnik
