#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace obnovnik {

// Lengths in characters, as the Windows program counted its one-byte Windows-1250 characters,
// of UTF-8 text. A stray byte that is not UTF-8 counts as one character.
size_t CharacterCount(std::string_view utf8);

// At most `count` characters of the text, never cutting a character in two.
std::string CutToCharacters(std::string_view utf8, size_t count);

} // namespace obnovnik
