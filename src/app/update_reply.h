#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace obnovnik {

// The update server's reply: a first line beginning with "OK;" in any letter case, then the
// update list. The list's bytes exactly as they came (after the first line's end), or nothing
// when the server refused.
std::optional<std::string> AcceptedUpdateList(std::string_view reply);

// The reply as a log line shows it: UTF-8 when it is, else Windows-1250; its lines joined
// with CR LF, without a trailing line end.
std::string ReplyText(std::string_view reply);

} // namespace obnovnik
