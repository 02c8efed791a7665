#pragma once

#include <string>
#include <string_view>

namespace obnovnik {

inline constexpr std::size_t kUuBlockSize = 45;

// One uuencode line for a block of up to 45 bytes: the length character, then the data
// characters without padding.
std::string UuencodeLine(std::string_view block);

// The bytes of one uuencode line. Throws EMessageParserError "Invalid Character" for a
// character outside the alphabet.
std::string UudecodeLine(std::string_view line);

} // namespace obnovnik
