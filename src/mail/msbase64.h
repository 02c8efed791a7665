#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace obnovnik {

// Standard base64 (RFC 2045 alphabet) with "=" padding and no line breaks.
std::string Base64Encode(std::string_view bytes);

// Mail's base64 lines: 57 bytes give 76 characters and CR LF.
constexpr std::size_t kBase64LineBytes = 57;
constexpr std::size_t kBase64LineSize = 78;

// Encodes `lines` whole lines of 57 bytes each from `bytes` into `out`, which has room for
// `lines` * 78 characters; returns the end of what it wrote.
char* Base64EncodeLines(const char* bytes, std::size_t lines, char* out);

// Reads base64 text; "=" ends it. Throws EMessageParserError "Invalid Character" for any
// other character outside the alphabet.
std::string Base64Decode(std::string_view text);

} // namespace obnovnik
