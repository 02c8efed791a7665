#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace obnovnik::standin {

enum class TokenKind {
    Word,       // an unquoted identifier or keyword
    QuotedName, // [name] or "name", with ]] or "" undoubled
    String,     // 'text' or N'text', with '' undoubled
    Number,
    Variable, // @name or @@name
    Symbol,   // any other single character
};

struct Token {
    TokenKind kind;
    std::string text; // the name or literal value, decoded
    size_t begin;     // its place in the statement text
    size_t end;
    bool national = false; // an N'...' literal

    // An unquoted word equal to `keyword` without regard to ASCII letter case.
    bool Is(std::string_view keyword) const;
    // A name, quoted or not.
    bool IsName() const { return kind == TokenKind::Word || kind == TokenKind::QuotedName; }
    bool IsSymbol(char c) const {
        return kind == TokenKind::Symbol && text.size() == 1 && text[0] == c;
    }
};

// Splits T-SQL into tokens, skipping blanks and comments. Throws SqlFailure for an unclosed
// quote, bracket or comment.
std::vector<Token> LexTsql(std::string_view sql);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

} // namespace obnovnik::standin
