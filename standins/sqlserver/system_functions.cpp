/*
 * Recognizes @@SERVERNAME, @@SPID, @@VERSION and a few functions called with empty parentheses,
 * giving the value, its TDS column and the number of tokens used. SelectSystemFunctions answers a
 * SELECT that lists only these with a one-row result. Any other statement yields nullopt, so the
 * caller passes it to SQLite.
 */
#include "system_functions.h"

namespace obnovnik::standin {

namespace {

constexpr uint16_t kSysname = 128;

std::string Version() {
    return "Microsoft SQL Server 2022 (RTM) - 16.0.1000.6 (X64) \n\tStand-in on Linux";
}

} // namespace

// Returns 0 when nothing is recognized, 1 for a variable and 3 for name(). The column defaults to
// nvarchar(128); @@SPID is a 2-byte smallint, and @@VERSION widens to 300.
size_t SystemFunctionAt(const SessionState& session, const std::vector<Token>& tokens, size_t at,
                        Value& value, Column& column) {
    const Token& token = tokens[at];
    column = {"", ColumnType::NVarChar, kSysname};
    if (token.kind == TokenKind::Variable) {
        if (EqualsIgnoreCase(token.text, "@@SERVERNAME")) {
            value = session.server.options.serverName;
        } else if (EqualsIgnoreCase(token.text, "@@SPID")) {
            value = int64_t{session.spid};
            column = {"", ColumnType::SmallInt, 2};
        } else if (EqualsIgnoreCase(token.text, "@@VERSION")) {
            value = Version();
            column.width = 300;
        } else {
            return 0;
        }
        return 1;
    }
    // Only empty parentheses count, so DB_NAME(5) is not taken here.
    const bool call = token.kind == TokenKind::Word && at + 2 < tokens.size() &&
                      tokens[at + 1].IsSymbol('(') && tokens[at + 2].IsSymbol(')');
    if (!call) {
        return 0;
    }
    if (token.Is("HOST_NAME")) {
        value = session.hostName;
    } else if (token.Is("DB_NAME")) {
        value = session.database;
    } else if (token.Is("SUSER_SNAME") || token.Is("SUSER_NAME") || token.Is("USER_NAME")) {
        value = session.userName;
    } else if (token.Is("APP_NAME")) {
        value = session.appName;
    } else {
        return 0;
    }
    return 3;
}

// For example, "SELECT @@SPID AS id, DB_NAME() db" gives columns id and db; without an alias the
// name stays empty. AS is optional, and a bare word other than FROM is an alias. Anything other
// than a comma after an item, such as FROM, gives nullopt.
std::optional<ResultSet> SelectSystemFunctions(const SessionState& session,
                                               const std::vector<Token>& tokens) {
    if (tokens.empty() || !tokens[0].Is("SELECT")) {
        return std::nullopt;
    }
    ResultSet result;
    auto& row = result.rows.emplace_back();
    for (size_t at = 1;;) {
        Value value;
        Column column;
        const size_t taken =
            at < tokens.size() ? SystemFunctionAt(session, tokens, at, value, column) : 0;
        if (taken == 0) {
            return std::nullopt;
        }
        at += taken;
        if (at < tokens.size() && tokens[at].Is("AS")) {
            ++at;
        }
        if (at < tokens.size() &&
            (tokens[at].kind == TokenKind::QuotedName ||
             (tokens[at].kind == TokenKind::Word && !tokens[at].Is("FROM")))) {
            column.name = tokens[at++].text;
        }
        result.columns.push_back(column);
        row.push_back(value);
        if (at == tokens.size()) {
            return result;
        }
        if (!tokens[at].IsSymbol(',')) {
            return std::nullopt;
        }
        ++at;
    }
}

} // namespace obnovnik::standin
