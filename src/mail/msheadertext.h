#pragma once

#include <string>
#include <string_view>

namespace obnovnik {

// Replaces the encoded words ("=?charset?B?...?=", "=?charset?Q?...?=") of a received header
// text by their bytes; the charset is not applied. Text after an "=?" that never ends is cut.
std::string DecodeHeaderText(std::string_view text);

// A text that begins with ESC is ISO-2022-JP and becomes one B-encoded word; any other text is
// returned as it is.
std::string EncodeHeaderJis(std::string_view text);

// A header text with bytes of 128 or more (our UTF-8) becomes B-encoded UTF-8 words, so that no
// raw 8-bit byte reaches a header; an ASCII text is returned as it is.
std::string EncodeHeaderUtf8(std::string_view text);

} // namespace obnovnik
