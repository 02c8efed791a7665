#include "zip/zip_patterns.h"

#include "platform/wildcard.h"

namespace obnovnik {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

std::vector<std::string> SplitSpec(std::string_view spec) {
    std::vector<std::string> out;
    if (spec.find('"') == std::string_view::npos) {
        const auto first = spec.find_first_not_of(" \t");
        if (first != std::string_view::npos) {
            const auto last = spec.find_last_not_of(" \t");
            out.emplace_back(spec.substr(first, last - first + 1));
        }
        return out;
    }
    size_t i = 0;
    while (i < spec.size()) {
        if (IsBlank(spec[i])) {
            ++i;
        } else if (spec[i] == '"') {
            const auto end = spec.find('"', i + 1);
            const auto stop = end == std::string_view::npos ? spec.size() : end;
            if (stop > i + 1) {
                out.emplace_back(spec.substr(i + 1, stop - i - 1));
            }
            i = stop + 1;
        } else {
            size_t stop = i;
            while (stop < spec.size() && !IsBlank(spec[stop]) && spec[stop] != '"') {
                ++stop;
            }
            out.emplace_back(spec.substr(i, stop - i));
            i = stop;
        }
    }
    return out;
}

NamePattern SplitPattern(std::string_view pattern) {
    const auto sep = pattern.find_last_of("/\\");
    if (sep == std::string_view::npos) {
        return {"", std::string(pattern)};
    }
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

bool MatchesAny(std::string_view bareName, const std::vector<std::string>& patterns) {
    for (const auto& pattern : patterns) {
        if (MatchesWildcard(bareName, BareName(pattern))) {
            return true;
        }
    }
    return false;
}

bool SameName(std::string_view a, std::string_view b) {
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
