/*
 * Splits Windows-style paths at either separator and compares names with letter case ignored, with
 * NameKey giving a cheap bucket key that agrees with SameName.
 */
#include "platform/filenames.h"

#include "platform/wildcard.h"

namespace obnovnik {

NamePattern SplitPattern(std::string_view pattern) {
    const auto sep = pattern.find_last_of("/\\");
    if (sep == std::string_view::npos) {
        return {"", std::string(pattern)};
    }
    // A separator at position 0 stays as the folder: "\x*" gives folder "/" and name "x*", while
    // "a\b\*.txt" gives "a/b" and "*.txt".
    std::string folder(pattern.substr(0, sep == 0 ? 1 : sep));
    for (char& c : folder) {
        if (c == '\\') {
            c = '/';
        }
    }
    return {folder, std::string(pattern.substr(sep + 1))};
}

std::string_view BareName(std::string_view path) {
    const auto sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

bool HasWildcard(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

bool SameName(std::string_view a, std::string_view b) {
    // A name holding '*' or '?' is compared byte for byte, so neither name is read as a pattern
    // for the other.
    if (HasWildcard(a) || HasWildcard(b)) {
        return a == b;
    }
    return MatchesWildcard(a, b);
}

std::string NameKey(std::string_view name) {
    // Case folding keeps the length of a UTF-8 letter, so non-ASCII bytes all key alike.
    std::string key(name);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            c = '\x80';
        }
    }
    return key;
}

} // namespace obnovnik
