/*
 * Splits a batch into statements at semicolon tokens and routes each one by its first tokens: SET
 * is acknowledged, USE, procedures, BACKUP, RESTORE, CREATE DATABASE and selects of system
 * functions are answered here, and everything else is rewritten by ForSqlite and run in SQLite.
 * Any SqlFailure stops the batch; its messages become ERROR tokens followed by one DONE with the
 * error flag.
 */
#include "statement_router.h"

#include "backup_restore.h"
#include "sql_error.h"
#include "sqlite_query.h"
#include "system_functions.h"
#include "system_procedures.h"
#include "tsql_lexer.h"

#include <cctype>

namespace obnovnik::standin {

namespace {

using Tokens = std::vector<Token>;

// The static empty string keeps the returned reference valid past the end, so a syntax error at
// the end of a statement quotes "".
const std::string& TextAt(const Tokens& tokens, size_t at) {
    static const std::string end;
    return at < tokens.size() ? tokens[at].text : end;
}

// The name at `at`, the database name of BACKUP, RESTORE, USE and CREATE DATABASE.
std::string NameAt(const Tokens& tokens, size_t at) {
    if (at >= tokens.size() || !tokens[at].IsName()) {
        throw SqlFailure(SyntaxError(TextAt(tokens, at)));
    }
    return tokens[at].text;
}

// BACKUP DATABASE name TO DISK = 'path' [WITH ...] and RESTORE ... FROM DISK = 'path'.
void BackupOrRestore(SessionState& session, const Tokens& tokens, TokenWriter& out) {
    // Fixed positions: 0 BACKUP or RESTORE, 1 DATABASE, 2 name, 3 TO or FROM, 4 DISK, 5 '=', 6 the
    // path string. After the path only WITH may follow, and nothing after WITH is read.
    const bool backup = tokens[0].Is("BACKUP");
    if (tokens.size() < 2 || !tokens[1].Is("DATABASE")) {
        throw SqlFailure(SyntaxError(TextAt(tokens, 1)));
    }
    const std::string name = NameAt(tokens, 2);
    size_t at = 3;
    if (!(at < tokens.size() && tokens[at].Is(backup ? "TO" : "FROM"))) {
        throw SqlFailure(SyntaxError(TextAt(tokens, at)));
    }
    ++at;
    if (!(at + 2 < tokens.size() && tokens[at].Is("DISK") && tokens[at + 1].IsSymbol('=') &&
          tokens[at + 2].kind == TokenKind::String)) {
        throw SqlFailure(SyntaxError(TextAt(tokens, at)));
    }
    const std::string device = tokens[at + 2].text;
    at += 3;
    // WITH options (INIT, REPLACE, STATS ...) change nothing here.
    if (at < tokens.size() && !tokens[at].Is("WITH")) {
        throw SqlFailure(SyntaxError(TextAt(tokens, at)));
    }
    if (backup) {
        BackupDatabase(session, name, device, out);
    } else {
        RestoreDatabase(session, name, device, out);
    }
    out.Done(kDoneMore, 0, 0);
}

// T-SQL that SQLite reads otherwise: N'' literals, the dbo schema, TRAN, system functions.
std::string ForSqlite(const SessionState& session, const std::string& sql, const Tokens& tokens) {
    std::string result;
    size_t copied = 0;
    auto replace = [&](size_t begin, size_t end, const std::string& with) {
        result.append(sql, copied, begin - copied);
        result += with;
        copied = end;
    };
    auto quote = [](const std::string& text) {
        std::string quoted = "'";
        for (const char c : text) {
            quoted += c;
            if (c == '\'') {
                quoted += '\'';
            }
        }
        return quoted + "'";
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        Value value;
        Column column;
        const auto dboAt = [&](size_t at) {
            return at + 1 < tokens.size() && tokens[at].IsName() &&
                   EqualsIgnoreCase(tokens[at].text, "dbo") && tokens[at + 1].IsSymbol('.');
        };
        if (token.kind == TokenKind::String && token.national) {
            replace(token.begin, token.begin + 1, "");
        } else if (token.IsName() && EqualsIgnoreCase(token.text, session.database) &&
                   i + 1 < tokens.size() && tokens[i + 1].IsSymbol('.') && dboAt(i + 2) &&
                   (i == 0 || !tokens[i - 1].IsSymbol('.'))) {
            // Suite.dbo.t: SQLite knows only the session's own database.
            replace(token.begin, tokens[i + 3].end, "");
            // Skips the dot, dbo and the second dot already removed with the name.
            i += 3;
        } else if (dboAt(i) && (i == 0 || !tokens[i - 1].IsSymbol('.'))) {
            replace(token.begin, tokens[i + 1].end, "");
            ++i;
        } else if (token.Is("TRAN")) {
            replace(token.begin, token.end, "TRANSACTION");
        } else if (const size_t taken = SystemFunctionAt(session, tokens, i, value, column)) {
            const auto* number = std::get_if<int64_t>(&value);
            replace(token.begin, tokens[i + taken - 1].end,
                    number ? std::to_string(*number) : quote(std::get<std::string>(value)));
            i += taken - 1;
        }
    }
    result.append(sql, copied);
    return result;
}

// The order of tests matters: any SET is acknowledged without effect, and a SELECT made only of
// system functions is answered before SQLite sees it. sp_who, sp_helpdb and sp_spaceused run
// without EXEC only as the first statement of the batch, as in SQL Server.
void RunStatement(SessionState& session, const std::string& sql, const Tokens& tokens,
                  bool firstInBatch, TokenWriter& out) {
    const Token& first = tokens[0];
    if (first.Is("SET")) {
        out.Done(kDoneMore, 0, 0);
    } else if (first.Is("USE")) {
        UseDatabase(session, NameAt(tokens, 1), out);
        out.Done(kDoneMore, 0, 0);
    } else if (first.Is("EXEC") || first.Is("EXECUTE")) {
        ExecuteProcedure(session, tokens, 1, out);
    } else if (firstInBatch && first.IsName() &&
               (EqualsIgnoreCase(first.text, "sp_who") ||
                EqualsIgnoreCase(first.text, "sp_helpdb") ||
                EqualsIgnoreCase(first.text, "sp_spaceused"))) {
        ExecuteProcedure(session, tokens, 0, out);
    } else if (first.Is("BACKUP") || first.Is("RESTORE")) {
        BackupOrRestore(session, tokens, out);
    } else if (first.Is("CREATE") && tokens.size() > 1 && tokens[1].Is("DATABASE")) {
        session.server.folder.Create(NameAt(tokens, 2));
        out.Done(kDoneMore, 0, 0);
    } else if (auto row = SelectSystemFunctions(session, tokens)) {
        out.Results(*row);
    } else {
        RunSqlite(session.db.get(), ForSqlite(session, sql, tokens), out);
    }
}

} // namespace

// Tokens carry offsets into the whole batch; each part is rebased so ForSqlite can index the
// statement's own text. For example, in "USE a; SELECT 1" the second statement starts at 7 and its
// tokens shift by 7.
void RunBatch(SessionState& session, const std::string& sql, TokenWriter& out) {
    try {
        const Tokens tokens = LexTsql(sql);
        // Statements end at semicolons outside quotes.
        size_t start = 0;
        bool first = true;
        // Running to i == size lets a last statement with no semicolon run, and i > start skips
        // the empty statements of ";;".
        for (size_t i = 0; i <= tokens.size(); ++i) {
            if (i < tokens.size() && !tokens[i].IsSymbol(';')) {
                continue;
            }
            if (i > start) {
                const size_t begin = tokens[start].begin;
                const size_t end = tokens[i - 1].end;
                std::string text = sql.substr(begin, end - begin);
                Tokens part(tokens.begin() + static_cast<ptrdiff_t>(start),
                            tokens.begin() + static_cast<ptrdiff_t>(i));
                for (Token& token : part) {
                    token.begin -= begin;
                    token.end -= begin;
                }
                RunStatement(session, text, part, first, out);
                first = false;
            }
            start = i + 1;
        }
    } catch (const SqlFailure& failure) {
        for (const SqlMessage& message : failure.Messages()) {
            out.Error(message);
        }
        out.Done(kDoneMore | kDoneError, 0, 0);
    } catch (const std::exception& error) {
        // A fault of the stand-in itself ends the statement, not the session.
        out.Error({50000, 1, 16, error.what()});
        out.Done(kDoneMore | kDoneError, 0, 0);
    }
}

// Takes the first run of letters, uppercased and with leading non-letters skipped, and adds "
// DATABASE" after BACKUP or RESTORE. For example, " backup x" gives "BACKUP DATABASE", exactly 16
// characters, the most kept.
std::string CommandOf(const std::string& sql) {
    std::string word;
    for (const char c : sql) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            break;
        }
    }
    if (word == "BACKUP" || word == "RESTORE") {
        word += " DATABASE";
    }
    return word.substr(0, 16);
}

} // namespace obnovnik::standin
