#include "mail/msdotstuff.h"

namespace obnovnik {

void TmsDotStuffer::Stuff(std::string_view piece, std::string& out) {
    if (piece.empty()) {
        return;
    }
    if (lineStart_ && piece.front() == '.') {
        out += '.';
    }
    // The runs between the dots that begin a line are copied whole.
    size_t from = 0;
    for (size_t at; (at = piece.find("\n.", from)) != std::string_view::npos; from = at + 1) {
        out.append(piece.substr(from, at + 1 - from));
        out += '.';
    }
    out.append(piece.substr(from));
    lineStart_ = piece.back() == '\n';
}

} // namespace obnovnik
