/*
 * Counts and cuts UTF-8 text by characters. Every byte that is not a continuation byte (10xxxxxx)
 * counts as the start of a character.
 */
#include "db/characters.h"

namespace obnovnik {

namespace {

bool StartsCharacter(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

} // namespace

size_t CharacterCount(std::string_view utf8) {
    size_t count = 0;
    for (char c : utf8) {
        count += StartsCharacter(c) ? 1 : 0;
    }
    return count;
}

std::string CutToCharacters(std::string_view utf8, size_t count) {
    size_t characters = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // The cut falls just before the (count+1)th character start, so "čaj" cut to 1 character
        // is "č", which is two bytes.
        if (StartsCharacter(utf8[i]) && characters++ == count) {
            return std::string(utf8.substr(0, i));
        }
    }
    return std::string(utf8);
}

} // namespace obnovnik
