#include "system_procedures.h"

#include "sql_error.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace obnovnik::standin {

namespace {

// Width in characters for name-like columns. ColumnMetadata doubles it for the UTF-16 types NChar
// and NVarChar, so these columns carry up to 256 bytes.
constexpr uint16_t kSysname = 128;

// Reads arguments from `at` to the end of the list: each is an optional @name followed by '=',
// then one non-symbol token, with commas between arguments. For example `@dbname = N'x', 5` gives
// {"@dbname", "x"} and {"", "5"}. The name keeps its '@', and the value is the decoded token text,
// so quotes are gone. A trailing comma ends the loop without error because `at` then equals the
// size.
std::vector<ProcedureArgument> ParseArguments(const std::vector<Token>& tokens, size_t at) {
    std::vector<ProcedureArgument> arguments;
    while (at < tokens.size()) {
        ProcedureArgument argument;
        if (tokens[at].kind == TokenKind::Variable && at + 1 < tokens.size() &&
            tokens[at + 1].IsSymbol('=')) {
            argument.name = tokens[at].text;
            at += 2;
        }
        // The list can only run out here right after "@name =", so at the end the error names that
        // argument.
        if (at >= tokens.size() || tokens[at].kind == TokenKind::Symbol) {
            throw SqlFailure(SyntaxError(at < tokens.size() ? tokens[at].text : argument.name));
        }
        argument.value = tokens[at++].text;
        arguments.push_back(std::move(argument));
        if (at < tokens.size()) {
            if (!tokens[at].IsSymbol(',')) {
                throw SqlFailure(SyntaxError(tokens[at].text));
            }
            ++at;
        }
    }
    return arguments;
}

// Writes one row per background task, then one per registered session. A session counts as busy
// when it is the caller or has a non-empty command. The caller's row always shows SELECT, and idle
// sessions show sleeping with AWAITING COMMAND.
void SpWho(const SessionState& session, TokenWriter& out) {
    ResultSet result;
    result.columns = {
        {"spid", ColumnType::SmallInt, 2},         {"ecid", ColumnType::SmallInt, 2},
        {"status", ColumnType::NChar, 30},         {"loginame", ColumnType::NChar, kSysname},
        {"hostname", ColumnType::NChar, kSysname}, {"blk", ColumnType::Char, 5},
        {"dbname", ColumnType::NChar, kSysname},   {"cmd", ColumnType::NChar, 16},
        {"request_id", ColumnType::Int, 4}};
    // The server's own background tasks come first, as on a real server; they have no host.
    const char* background[] = {"LOG WRITER", "RECOVERY WRITER", "LAZY WRITER", "CHECKPOINT"};
    // Background tasks take spids 1 to 4 here; session rows use the spid the registry holds.
    int64_t spid = 1;
    for (const char* task : background) {
        result.rows.push_back({spid++, int64_t{0}, std::string("background"), std::string("sa"),
                               std::string(), std::string("0"), std::string("master"),
                               std::string(task), int64_t{0}});
    }
    for (const SessionInfo& info : session.server.registry.Snapshot()) {
        const bool self = info.spid == session.spid;
        const bool busy = self || !info.command.empty();
        result.rows.push_back({int64_t{info.spid}, int64_t{0},
                               std::string(busy ? "runnable" : "sleeping"), info.loginName,
                               info.hostName, std::string("0"), info.database,
                               std::string(self   ? "SELECT"
                                           : busy ? info.command
                                                  : "AWAITING COMMAND"),
                               int64_t{0}});
    }
    out.Results(result, kDoneInProc);
}

// Right-aligned in ten characters with two decimals, so 1.5 gives "      1.50 MB".
std::string SizeText(double megabytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%10.2f MB", megabytes);
    return text;
}

// Uses the file's last modification time as the date. When stat fails, the time stays 0, so the
// date of the epoch in local time is shown. In the C locale the text is 11 characters, which
// matches the created column's width.
std::string CreatedText(const std::filesystem::path& file) {
    struct stat info {};
    std::time_t when = 0;
    if (::stat(file.c_str(), &info) == 0) {
        when = info.st_mtime;
    }
    std::tm parts{};
    localtime_r(&when, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%b %e %Y", &parts);
    return text;
}

// Rounds the size up to whole kilobytes: 1025 bytes gives 2. Any error reading the size, such as a
// missing file, gives 0.
uintmax_t KilobytesOf(const std::filesystem::path& file) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file, error);
    return error ? 0 : (bytes + 1023) / 1024;
}

// Builds one sp_helpdb property row per name, in the given order. db_size is the file's kilobytes
// divided by 1024, shown in MB, and dbid comes from the folder's IdOf.
ResultSet DatabaseProperties(const SessionState& session, const std::vector<std::string>& names) {
    ResultSet properties;
    properties.columns = {
        {"name", ColumnType::NVarChar, kSysname},       {"db_size", ColumnType::NVarChar, 13},
        {"owner", ColumnType::NVarChar, kSysname},      {"dbid", ColumnType::SmallInt, 2},
        {"created", ColumnType::NVarChar, 11},          {"status", ColumnType::NVarChar, 600},
        {"compatibility_level", ColumnType::TinyInt, 1}};
    for (const std::string& name : names) {
        const std::filesystem::path file = session.server.folder.FileOf(name);
        properties.rows.push_back(
            {name, SizeText(static_cast<double>(KilobytesOf(file)) / 1024.0), std::string("sa"),
             int64_t{session.server.folder.IdOf(name)}, CreatedText(file),
             std::string("Status=ONLINE, Updateability=READ_WRITE, UserAccess=MULTI_USER, "
                         "Recovery=SIMPLE, Version=957, Collation=SQL_Latin1_General_CP1_CI_AS, "
                         "SQLSortOrder=52, IsAutoCreateStatistics, IsAutoUpdateStatistics"),
             int64_t{160}});
    }
    return properties;
}

void SpHelpdb(const SessionState& session, const std::vector<ProcedureArgument>& arguments,
              TokenWriter& out) {
    if (arguments.empty()) {
        // Without a name: one row for every database, and no file list.
        out.Results(DatabaseProperties(session, session.server.folder.List()), kDoneInProc);
        return;
    }
    // Only the first argument is used, named or not. The name Find returns, not the text as typed,
    // appears in both result sets.
    const std::string& requested = arguments.front().value;
    const auto name = session.server.folder.Find(requested);
    if (!name) {
        throw SqlFailure(SqlMessage{15010, 1, 16,
                                    "The database '" + requested +
                                        "' does not exist. Supply a valid database name. To see "
                                        "available databases, use sys.databases."});
    }
    const std::filesystem::path file = session.server.folder.FileOf(*name);
    const uintmax_t kilobytes = KilobytesOf(file);
    out.Results(DatabaseProperties(session, {*name}), kDoneInProc);

    // The filename column is at least 260 characters wide and grows to the path's UTF-16 length,
    // so Row never cuts the path; NChar pads it with spaces to that width.
    const std::string path = file.string();
    ResultSet files;
    files.columns = {{"name", ColumnType::NChar, kSysname},
                     {"fileid", ColumnType::SmallInt, 2},
                     {"filename", ColumnType::NChar,
                      static_cast<uint16_t>(std::max<size_t>(260, Utf16Length(path)))},
                     {"filegroup", ColumnType::NVarChar, kSysname},
                     {"size", ColumnType::NVarChar, 18},
                     {"maxsize", ColumnType::NVarChar, 18},
                     {"growth", ColumnType::NVarChar, 18},
                     {"usage", ColumnType::VarChar, 9}};
    files.rows.push_back({*name, int64_t{1}, path, std::string("PRIMARY"),
                          std::to_string(kilobytes) + " KB", std::string("Unlimited"),
                          std::string("65536 KB"), std::string("data only")});
    out.Results(files, kDoneInProc);
}

int64_t PragmaValue(sqlite3* db, const char* pragma) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, pragma, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return 0;
    }
    const SqliteStatement statement(raw);
    return sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int64(raw, 0) : 0;
}

// The session's database as SQL Server reports it: its size, then the space its data takes
// ("reserved"), which is what a backup of it writes. The pages SQLite keeps in use count as data.
void SpSpaceused(const SessionState& session, TokenWriter& out) {
    const std::filesystem::path file = session.server.folder.FileOf(session.database);
    const uintmax_t kilobytes = KilobytesOf(file);
    // Used space is page_count minus freelist_count pages, rounded up to kilobytes: 10 pages of
    // 4096 bytes give 40 KB. Both the page difference and the unallocated space, which is the file
    // size minus the used space, are floored at 0.
    const int64_t pageSize = PragmaValue(session.db.get(), "PRAGMA page_size");
    const int64_t usedPages = PragmaValue(session.db.get(), "PRAGMA page_count") -
                              PragmaValue(session.db.get(), "PRAGMA freelist_count");
    const int64_t used = (std::max<int64_t>(usedPages, 0) * pageSize + 1023) / 1024;
    const int64_t unused = std::max<int64_t>(static_cast<int64_t>(kilobytes) - used, 0);
    ResultSet size;
    size.columns = {{"database_name", ColumnType::NVarChar, kSysname},
                    {"database_size", ColumnType::VarChar, 18},
                    {"unallocated space", ColumnType::VarChar, 18}};
    size.rows.push_back({session.database, SizeText(static_cast<double>(kilobytes) / 1024.0),
                         SizeText(static_cast<double>(unused) / 1024.0)});
    out.Results(size, kDoneInProc);
    const auto kb = [](int64_t value) { return std::to_string(value) + " KB"; };
    ResultSet space;
    space.columns = {{"reserved", ColumnType::VarChar, 18},
                     {"data", ColumnType::VarChar, 18},
                     {"index_size", ColumnType::VarChar, 18},
                     {"unused", ColumnType::VarChar, 18}};
    // Reserved and data both report the used kilobytes; index_size and unused are always 0 KB.
    space.rows.push_back({kb(used), kb(used), kb(0), kb(0)});
    out.Results(space, kDoneInProc);
}

} // namespace

// tokens[at] must be a name. `last` then steps over each '.' plus name pair, so the final part is
// the procedure name and arguments start right after it.
void ExecuteProcedure(SessionState& session, const std::vector<Token>& tokens, size_t at,
                      TokenWriter& out) {
    if (at >= tokens.size() || !tokens[at].IsName()) {
        throw SqlFailure(SyntaxError(at < tokens.size() ? tokens[at].text : "EXEC"));
    }
    // A three-part name such as master.dbo.sp_who names the same procedure.
    size_t last = at;
    while (last + 2 < tokens.size() && tokens[last + 1].IsSymbol('.') &&
           tokens[last + 2].IsName()) {
        last += 2;
    }
    const std::string& name = tokens[last].text;
    const auto arguments = ParseArguments(tokens, last + 1);
    if (EqualsIgnoreCase(name, "sp_who")) {
        SpWho(session, out);
    } else if (EqualsIgnoreCase(name, "sp_helpdb")) {
        SpHelpdb(session, arguments, out);
    } else if (EqualsIgnoreCase(name, "sp_spaceused") && arguments.empty()) {
        SpSpaceused(session, out);
    } else {
        throw SqlFailure(UnknownProcedure(name));
    }
    // The return status and DONEPROC follow the handler's DONEINPROC tokens. DONEPROC carries
    // MORE, and Finish clears that bit when DONEPROC ends the reply.
    out.ReturnStatus(0);
    out.Done(kDoneMore, 0xE0, 0, kDoneProc);
}

} // namespace obnovnik::standin
