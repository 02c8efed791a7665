/*
 * Builds the texts of SQL Server's system and backup statements and runs them over ODBC statements
 * on the given connection. Names and paths are quoted by doubling the closing quote character. The
 * query helpers read sp_who, sp_helpdb and sp_spaceused row by row, move past result sets with
 * MoreResults, and close their statement before returning.
 */
#include "app/sqlfunkcije.h"

#include "db/odbcstmt.h"
#include "db/odbctext.h"

#include <algorithm>

namespace obnovnik {

namespace {

// Doubles every occurrence of the quote: "a]b" with ']' gives "a]]b".
std::string Doubled(const std::string& text, char quote) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == quote) {
            out += quote;
        }
    }
    return out;
}

std::string Bracketed(const std::string& name) {
    return "[" + Doubled(name, ']') + "]";
}

// For example, O'Hara becomes 'O''Hara'.
std::string Quoted(const std::string& text) {
    return "'" + Doubled(text, '\'') + "'";
}

// Runs a statement that answers with messages only, to its end.
void RunToCompletion(THdbc& db, const std::string& sql) {
    THstmt stmt(&db);
    stmt.setSQL(sql);
    stmt.Execute();
    // Advances through each remaining result until none is left, so the whole statement has been
    // consumed before Close.
    while (stmt.MoreResults()) {
    }
    stmt.Close();
}

} // namespace

std::string SqlHelpDbText(const std::string& database) {
    return "exec sp_helpdb @dbname=N" + Quoted(database);
}

std::string SqlBackupText(const std::string& database, const std::string& path) {
    return "BACKUP DATABASE " + Bracketed(database) + " TO DISK=" + Quoted(path);
}

std::string SqlRestoreText(const std::string& database, const std::string& path) {
    return "RESTORE DATABASE " + Bracketed(database) + " FROM DISK=" + Quoted(path);
}

bool SqlCurrentSession(THdbc& db, std::string& serverName, std::string& hostName,
                       std::string& databaseName) {
    serverName.clear();
    hostName.clear();
    databaseName.clear();
    THstmt stmt(&db);
    stmt.setSQL("select @@servername,@@spid");
    stmt.Execute();
    int32_t ownSession = 0;
    if (stmt.FetchNext()) {
        serverName = stmt.ColAsString(1);
        ownSession = stmt.ColAsInteger(2);
    }
    stmt.Close();
    stmt.setSQL("exec sp_who");
    stmt.Execute();
    while (stmt.FetchNext()) {
        // Only the row of this connection's own @@spid counts; when the first query gave no row,
        // ownSession stays 0.
        if (stmt.ColAsIntegerByName("SPID") == ownSession) {
            hostName = stmt.ColAsStringByName("HostName");
            databaseName = stmt.ColAsStringByName("DbName");
            break;
        }
    }
    stmt.Close();
    return !databaseName.empty();
}

bool SqlDatabaseFiles(THdbc& db, const std::string& database, std::vector<std::string>& files) {
    files.clear();
    THstmt stmt(&db);
    stmt.setSQL(SqlHelpDbText(database));
    stmt.Execute();
    // MoreResults moves past sp_helpdb's first result set, the database summary; column 3 of each
    // row of the next set is taken as a file.
    if (stmt.MoreResults()) {
        while (stmt.FetchNext()) {
            files.push_back(stmt.ColAsString(3));
        }
    }
    stmt.Close();
    return !files.empty();
}

std::optional<uint64_t> SpaceUsedBytes(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    const size_t digits = at;
    uint64_t kilobytes = 0;
    // At most 15 digits, so kilobytes stays below 10^15 and times 1024 still fits in 64 bits; a
    // 16th digit is left over and fails the suffix check.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - digits < 15) {
        kilobytes = kilobytes * 10 + static_cast<uint64_t>(text[at++] - '0');
    }
    // Leading blanks, then digits, then exactly " KB": "  1234 KB" gives 1263616 bytes, while
    // "1234KB" and "KB" give nothing.
    if (at == digits || text.substr(at) != " KB") {
        return std::nullopt;
    }
    return kilobytes * 1024;
}

std::optional<uint64_t> SqlDatabaseUsedBytes(THdbc& db) {
    THstmt stmt(&db);
    stmt.setSQL("exec sp_spaceused");
    stmt.Execute();
    std::optional<uint64_t> bytes;
    // The database's size comes first, the space its data takes second.
    if (stmt.MoreResults() && stmt.FetchNext()) {
        bytes = SpaceUsedBytes(stmt.ColAsStringByName("reserved"));
    }
    stmt.Close();
    return bytes;
}

bool SqlDatabaseHosts(THdbc& db, const std::string& database, std::vector<std::string>& hosts) {
    hosts.clear();
    std::string wanted = database;
    if (wanted.empty()) {
        std::string server;
        std::string host;
        // An empty name means the session's own database; if that is unknown, wanted stays empty.
        SqlCurrentSession(db, server, host, wanted);
    }
    THstmt stmt(&db);
    stmt.setSQL("exec sp_who");
    stmt.Execute();
    while (stmt.FetchNext()) {
        if (stmt.ColAsStringByName("DbName") != wanted) {
            continue;
        }
        const std::string host = stmt.ColAsStringByName("HostName");
        if (host.empty()) {
            continue;
        }
        // Letter case is ignored when skipping duplicates, so the first spelling seen is kept.
        if (std::none_of(hosts.begin(), hosts.end(), [&host](const std::string& known) {
                return SameAsciiText(known, host);
            })) {
            hosts.push_back(host);
        }
    }
    stmt.Close();
    return true;
}

bool SqlBackupDatabase(THdbc& db, const std::string& database, const std::string& path) {
    RunToCompletion(db, SqlBackupText(database, path));
    // The result is true whenever the statement ran to its end without throwing.
    return true;
}

bool SqlRestoreDatabase(THdbc& db, const std::string& database, const std::string& path) {
    RunToCompletion(db, SqlRestoreText(database, path));
    return true;
}

} // namespace obnovnik
