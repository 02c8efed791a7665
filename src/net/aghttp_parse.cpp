/*
 * Turns the numeric parts of an HTTP response into 32-bit values, with -1 for anything that is not
 * a plain non-negative number in range. All three public parsers end in one digit-by-digit parser
 * that checks the bound after each digit.
 */
#include "net/aghttp_parse.h"

#include <limits>

namespace obnovnik {

namespace {

constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();

int DigitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    }
    // A letter digit at or above the base is refused too: 'A' gives 10, which base 10 rejects.
    return value < base ? value : -1;
}

// The whole text as a non-negative number in `base` that fits 32 bits, else -1.
int32_t ParseNumber(std::string_view text, int base) {
    if (text.empty()) {
        return -1;
    }
    int64_t value = 0;
    for (const char c : text) {
        const int digit = DigitValue(c, base);
        if (digit < 0) {
            return -1;
        }
        value = value * base + digit;
        // Checked after every digit, so the 64-bit sum never overflows: "2147483648" fails at its
        // last digit.
        if (value > kMax32) {
            return -1;
        }
    }
    return static_cast<int32_t>(value);
}

} // namespace

int ParseStatusCode(std::string_view statusLine) {
    auto nextWord = [&statusLine]() {
        const auto start = statusLine.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            statusLine = {};
            return std::string_view();
        }
        statusLine.remove_prefix(start);
        const auto end = statusLine.find(' ');
        const std::string_view word = statusLine.substr(0, end);
        statusLine.remove_prefix(word.size());
        return word;
    };
    // The first word is skipped: "HTTP/1.1 404 Not Found" gives 404, and a line with a single word
    // gives -1.
    nextWord();
    return ParseNumber(nextWord(), 10);
}

int32_t ParseContentLength(std::string_view value) {
    return ParseNumber(value, 10);
}

int32_t ParseChunkSize(std::string_view line) {
    // Strips trailing blanks, CR, LF and other control bytes, but not leading ones: "1a\r" gives
    // 26.
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') {
        line.remove_suffix(1);
    }
    return ParseNumber(line, 16);
}

} // namespace obnovnik
