/*
 * Deleters for SQLite handles plus an opening helper, so a connection, statement or backup is
 * closed or finished when its unique_ptr goes away.
 */
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

namespace obnovnik::standin {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
};

using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteCloser>;

// Opens `path` with `flags`; on failure the handle is empty and `error` says why.
inline SqliteDb OpenSqlite(const char* path, int flags, std::string& error) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path, &raw, flags, nullptr);
    // Wrapped before the check because sqlite3_open_v2 can hand back a handle even on failure. The
    // message is read from it first, then reset closes it.
    SqliteDb db(raw);
    if (rc != SQLITE_OK) {
        error = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        db.reset();
    }
    return db;
}

} // namespace obnovnik::standin
