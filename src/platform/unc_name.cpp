/*
 * Splits a path after its two leading backslashes into host, share and rest, one component at a
 * time. The rest's separators become '/'. Host and share compare equal regardless of ASCII letter
 * case, and LeavesShare looks at each component of the rest for "..".
 */
#include "platform/unc_name.h"

#include <algorithm>

namespace obnovnik {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// The text up to the next separator; `path` keeps what follows that separator.
std::string_view TakeComponent(std::string_view& path) {
    // end is the index of the first separator, or the size when there is none.
    const auto end = std::ranges::find_if(path, IsSeparator) - path.begin();
    const std::string_view part = path.substr(0, static_cast<size_t>(end));
    // Drops the separator as well, or everything when there is none. For example, "a/b" gives "a"
    // and leaves "b", and "a/" gives "a" and leaves "", so a trailing separator adds no empty
    // component.
    path.remove_prefix(std::min(path.size(), static_cast<size_t>(end) + 1));
    return part;
}

} // namespace

bool UncName::OnHost(std::string_view otherHost) const {
    return EqualsAsciiNoCase(host, otherHost);
}

bool UncName::IsShare(std::string_view otherHost, std::string_view otherShare) const {
    return OnHost(otherHost) && EqualsAsciiNoCase(share, otherShare);
}

bool UncName::LeavesShare() const {
    std::string_view path = rest;
    while (!path.empty()) {
        // Only a whole component counts, so "..x" or "x.." does not.
        if (TakeComponent(path) == "..") {
            return true;
        }
    }
    return false;
}

std::optional<UncName> SplitUncName(std::string_view path) {
    if (!path.starts_with("\\\\")) {
        return std::nullopt;
    }
    path.remove_prefix(2);
    UncName name;
    name.host = TakeComponent(path);
    name.share = TakeComponent(path);
    // Catches "\\host" with no share and "\\\host" with no host.
    if (name.host.empty() || name.share.empty()) {
        return std::nullopt;
    }
    name.rest = path;
    std::ranges::replace(name.rest, '\\', '/');
    return name;
}

} // namespace obnovnik
