#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace obnovnik {

// ASCII-only helpers for the mail texts: header names and MIME types are ASCII, and UTF-8
// text passes through them unchanged.
std::string_view TrimBlanks(std::string_view s);
std::string LowerAscii(std::string_view s);
std::string UpperAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// The value of one hexadecimal digit in either case, -1 for any other character.
int HexValue(char c);

// The model's text fields hold at most this many characters.
inline constexpr std::size_t kMaxFieldChars = 255;

// The first `limit` characters of a UTF-8 text (a byte that is not UTF-8 counts as one).
std::string CutChars(std::string_view s, std::size_t limit = kMaxFieldChars);

} // namespace obnovnik
