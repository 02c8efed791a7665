#pragma once

#include <string>
#include <string_view>

namespace obnovnik {

// Our UTF-8 text as ISO-8859-1 bytes. Text that is not UTF-8 is taken to be 8-bit bytes
// already and returned as it is; a character beyond ISO-8859-1 raises EMessageError.
std::string Utf8ToLatin1(std::string_view text);

} // namespace obnovnik
