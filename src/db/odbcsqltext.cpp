/*
 * Rewrites named-parameter SQL into the ODBC "?" form in one left-to-right pass. It tracks only
 * whether it is inside a single-quoted literal, and it skips bracketed names whole. The names come
 * back in order of appearance, so a caller can bind them by position.
 */
#include "db/odbcsqltext.h"

#include "db/odbcerrors.h"

#include <algorithm>

namespace obnovnik {

namespace {

bool NameCharacter(char c) {
    // The range '@' to 'Z' holds only '@' and the capitals, so ":@p" is a valid token; a hyphen or
    // dot ends the name.
    return (c >= '0' && c <= '9') || (c >= '@' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z');
}

} // namespace

std::string TranslateSqlText(std::string_view sql, std::vector<std::string>& paramNames) {
    std::string out;
    out.reserve(sql.size());
    bool literal = false;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'') {
            // A doubled quote inside a literal toggles twice: copy both and stay inside.
            if (literal && i + 1 < sql.size() && sql[i + 1] == '\'') {
                out += "''";
                ++i;
                continue;
            }
            // Trace: in "'a''b'" the first quote opens the literal, the doubled pair is copied
            // whole, and the last quote closes it.
            literal = !literal;
            out += c;
        } else if (c == '[' && !literal) {
            // A bracketed name is copied whole: its quotes and colons belong to the name.
            size_t end = i + 1;
            while (end < sql.size()) {
                if (sql[end] == ']') {
                    if (end + 1 < sql.size() && sql[end + 1] == ']') {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            // An unclosed bracket copies the rest of the text unchanged.
            end = std::min(end + 1, sql.size());
            out.append(sql.substr(i, end - i));
            i = end - 1;
        } else if (c == ':' && !literal) {
            size_t end = i + 1;
            while (end < sql.size() && NameCharacter(sql[end])) {
                ++end;
            }
            // A colon followed by a space or the end of the text, as in "a : b", has no name and
            // is rejected; "::" throws too.
            if (end == i + 1) {
                throw EODBCUsage("Invalid parameter token in SQL statement.");
            }
            paramNames.emplace_back(sql.substr(i + 1, end - i - 1));
            out += '?';
            // Trace: ":id, :name" yields "?, ?" with names "id" and "name"; a repeated name is
            // appended once for each use.
            i = end - 1;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace obnovnik
