#pragma once

#include <string>
#include <string_view>

namespace obnovnik {

// Standard base64 (RFC 2045 alphabet) with "=" padding and no line breaks.
std::string Base64Encode(std::string_view bytes);

// Reads base64 text; "=" ends it. Throws EMessageParserError "Invalid Character" for any
// other character outside the alphabet.
std::string Base64Decode(std::string_view text);

} // namespace obnovnik
