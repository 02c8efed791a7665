#pragma once

#include <string>
#include <string_view>

namespace obnovnik {

// The transparency of SMTP's DATA: a "." that begins a line is doubled, so the server takes
// the text back exactly and no line of it ends the transfer. The text comes in pieces; a line
// may begin at the first byte of any piece.
class TmsDotStuffer {
public:
    // Appends `piece` to `out`, stuffed.
    void Stuff(std::string_view piece, std::string& out);
    // The next piece begins a new text.
    void Reset() { lineStart_ = true; }

private:
    bool lineStart_ = true;
};

} // namespace obnovnik
