/*
 * Splits T-SQL text into tokens in one left-to-right pass, choosing each token's kind from its
 * first character or two, and compares words to keywords without regard to ASCII case. Quoted
 * strings and names are decoded, with doubled closing characters reduced to one. Each token keeps
 * its start and end offsets in the original text.
 */
#include "tsql_lexer.h"

#include "sql_error.h"

#include <cctype>

namespace obnovnik::standin {

namespace {

// '#', '$' and every byte of 0x80 or above count as word characters, so #temp names and UTF-8
// letters stay inside one word.
bool IsWordChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '#' || c == '$' || u >= 0x80;
}

// Reads a quoted run that ends at `close`, where a doubled `close` stands for one.
size_t ReadQuoted(std::string_view sql, size_t at, char close, std::string& value) {
    // Returns the offset just past the closing character. With close ']', the text `a]]b]` yields
    // the value `a]b`. If the text ends without a lone close, it throws with the text read so far.
    for (size_t i = at; i < sql.size(); ++i) {
        if (sql[i] != close) {
            value += sql[i];
        } else if (i + 1 < sql.size() && sql[i + 1] == close) {
            value += close;
            ++i;
        } else {
            return i + 1;
        }
    }
    throw SqlFailure(UnclosedQuote(value));
}

} // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool Token::Is(std::string_view keyword) const {
    return kind == TokenKind::Word && EqualsIgnoreCase(text, keyword);
}

std::vector<Token> LexTsql(std::string_view sql) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        const size_t begin = i;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (sql.substr(i, 2) == "--") {
            while (i < sql.size() && sql[i] != '\n') {
                ++i;
            }
        } else if (sql.substr(i, 2) == "/*") {
            const size_t close = sql.find("*/", i + 2);
            if (close == std::string_view::npos) {
                throw SqlFailure(SqlMessage{113, 1, 15, "Missing end comment mark '*/'."});
            }
            i = close + 2;
        } else if (c == '\'' ||
                   ((c == 'N' || c == 'n') && i + 1 < sql.size() && sql[i + 1] == '\'')) {
            // For N'...', both the N and the quote are skipped and the token is marked national,
            // but its begin offset still points at the N.
            const bool national = c != '\'';
            std::string value;
            i = ReadQuoted(sql, i + (national ? 2 : 1), '\'', value);
            tokens.push_back({TokenKind::String, std::move(value), begin, i, national});
        } else if (c == '[' || c == '"') {
            std::string value;
            i = ReadQuoted(sql, i + 1, c == '[' ? ']' : '"', value);
            tokens.push_back({TokenKind::QuotedName, std::move(value), begin, i});
        } else if (c == '@') {
            ++i;
            // Allowing '@' inside a variable makes @@SPID a single token.
            while (i < sql.size() && (IsWordChar(sql[i]) || sql[i] == '@')) {
                ++i;
            }
            tokens.push_back(
                {TokenKind::Variable, std::string(sql.substr(begin, i - begin)), begin, i});
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // A number takes word characters and dots, so 1.5, 0x1F and 1e3 each stay whole; its
            // text is not checked here.
            while (i < sql.size() && (IsWordChar(sql[i]) || sql[i] == '.')) {
                ++i;
            }
            tokens.push_back(
                {TokenKind::Number, std::string(sql.substr(begin, i - begin)), begin, i});
        } else if (IsWordChar(c)) {
            while (i < sql.size() && IsWordChar(sql[i])) {
                ++i;
            }
            tokens.push_back(
                {TokenKind::Word, std::string(sql.substr(begin, i - begin)), begin, i});
        } else {
            // Anything else, such as an operator, a comma or '.', becomes a one-character symbol,
            // so '<=' is two tokens.
            ++i;
            tokens.push_back({TokenKind::Symbol, std::string(1, c), begin, i});
        }
    }
    return tokens;
}

} // namespace obnovnik::standin
