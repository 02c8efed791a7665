#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace obnovnik {

// The offset of the first byte that is not valid UTF-8 (overlong forms and surrogates
// included), or npos when the whole text is valid.
size_t InvalidUtf8Offset(std::string_view text);

// Decodes UTF-16LE into UTF-8. Returns false, with the byte offset of the first unit that is
// not valid (a lone surrogate or a trailing odd byte), when the input is not valid UTF-16LE.
bool Utf16LeToUtf8(std::string_view bytes, std::string& out, size_t& badOffset);

// Encodes valid UTF-8 as UTF-16LE; throws ECodePage for invalid UTF-8.
std::string Utf8ToUtf16Le(std::string_view utf8);

} // namespace obnovnik
