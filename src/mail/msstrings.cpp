/*
 * Implements the ASCII helpers. Case mapping changes only A to Z and a to z, so UTF-8 bytes pass
 * unchanged, and the case-free comparisons go through the same lower-case mapping.
 */
#include "mail/msstrings.h"

namespace obnovnik {

namespace {

char LowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char UpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Every byte up to and including the blank counts, so tab, CR, LF and NUL are trimmed; the
// unsigned cast keeps bytes above 127.
bool IsTrimmed(char c) {
    // Trim removes blanks and control characters, as the original string helpers did.
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsTrimmed(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsTrimmed(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = LowerChar(c);
    }
    return out;
}

std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = UpperChar(c);
    }
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerChar(a[i]) != LowerChar(b[i])) {
            return false;
        }
    }
    return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

std::string CutChars(std::string_view s, std::size_t limit) {
    std::size_t chars = 0;
    std::size_t i = 0;
    // Each round takes a lead byte and the continuation bytes after it. Example: "héllo" with
    // limit 2 returns the three bytes of "hé". A limit of 0 gives an empty string, and a text with
    // no more than limit characters comes back whole.
    while (i < s.size()) {
        if (chars == limit) {
            return std::string(s.substr(0, i));
        }
        ++i;
        // Continuation bytes belong to the character that they follow.
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
            ++i;
        }
        ++chars;
    }
    return std::string(s);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace obnovnik
