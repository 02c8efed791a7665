/*
 * Splits the update server's reply into its acceptance line and the update list, and renders a
 * refused reply as log text.
 */
#include "app/update_reply.h"

#include "platform/windows_text.h"

#include <cctype>

namespace obnovnik {

std::optional<std::string> AcceptedUpdateList(std::string_view reply) {
    // The letters "OK" compare without regard to case, but the ';' must follow them directly.
    if (reply.size() < 3 || std::toupper(static_cast<unsigned char>(reply[0])) != 'O' ||
        std::toupper(static_cast<unsigned char>(reply[1])) != 'K' || reply[2] != ';') {
        return std::nullopt;
    }
    size_t end = reply.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        // An accepted reply with no line end carries an empty list.
        return std::string();
    }
    // A CR LF pair counts as one line end, so the list begins after the LF; a lone CR or LF ends
    // the line by itself.
    if (reply[end] == '\r' && end + 1 < reply.size() && reply[end + 1] == '\n') {
        ++end;
    }
    return std::string(reply.substr(end + 1));
}

std::string ReplyText(std::string_view reply) {
    const std::string text = WindowsTextToUtf8(reply);
    std::string joined;
    bool first = true;
    for (std::string_view line : TextLines(text)) {
        joined += first ? "" : "\r\n";
        joined += line;
        first = false;
    }
    return joined;
}

} // namespace obnovnik
