#pragma once

#include <memory>
#include <sqlite3.h>
#include <string>

namespace obnovnik {

struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;

struct SqliteFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// Opens without creating, unless flags ask for it. sqlite3_open_v2 hands out a handle even when
// it fails, so the handle is returned either way and the caller checks `rc`.
inline SqliteDb OpenSqlite(const std::string& path, int flags, int& rc) {
    sqlite3* raw = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    SqliteDb db(raw);
    if (rc == SQLITE_OK) {
        // Another program may be writing the same table for a moment.
        sqlite3_busy_timeout(raw, 5000);
        sqlite3_extended_result_codes(raw, 1);
    }
    return db;
}

inline std::string SqliteMessage(sqlite3* db) {
    return db != nullptr ? sqlite3_errmsg(db) : "out of memory";
}

} // namespace obnovnik
