#include "mail/msdotstuff.h"

namespace obnovnik {

void TmsDotStuffer::Stuff(std::string_view piece, std::string& out) {
    size_t from = 0;
    while (from < piece.size()) {
        if (lineStart_ && piece[from] == '.') {
            out += '.';
        }
        const size_t lf = piece.find('\n', from);
        const size_t end = lf == std::string_view::npos ? piece.size() : lf + 1;
        out.append(piece.substr(from, end - from));
        lineStart_ = lf != std::string_view::npos;
        from = end;
    }
}

} // namespace obnovnik
