#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// Text that a Windows program of the suite wrote (tool logs, build descriptions) as UTF-8: a
// UTF-8 BOM is dropped; text that is valid UTF-8 stays as it is, any other is read as
// Windows-1250, and a byte that Windows-1250 leaves unassigned becomes U+FFFD. `cut` says the
// bytes were cut off at a size limit, so a character cut in two at the end is dropped instead
// of making the whole text Windows-1250.
std::string WindowsTextToUtf8(std::string_view bytes, bool cut = false);

// The lines of a text, each ended by CR LF, LF or CR; a last line without an end counts, an
// empty text has none.
std::vector<std::string_view> TextLines(std::string_view text);

} // namespace obnovnik
