/*
 * Opens the SQLite file anew for each call, runs the whole SQL text through sqlite3_exec and
 * gathers every result row as one "|"-joined string. The unique_ptr deleter closes the handle on
 * every path, including the throws.
 */
#include "sqlite_exec.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace obnovnik {

namespace {

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

std::unique_ptr<sqlite3, Closer> Open(const std::string& file) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(file.c_str(), &raw);
    // The handle is wrapped before rc is checked because sqlite3_open can hand back a handle even
    // when it fails, and that handle still has to be closed.
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc != SQLITE_OK) {
        throw std::runtime_error("cannot open " + file);
    }
    return db;
}

int Collect(void* into, int columns, char** values, char**) {
    std::string row;
    for (int i = 0; i < columns; ++i) {
        row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
    }
    // Returning 0 tells sqlite3_exec to go on to the next row.
    static_cast<std::vector<std::string>*>(into)->push_back(row);
    return 0;
}

} // namespace

void SqliteExec(const std::string& file, const std::string& sql) {
    SqliteRows(file, sql);
}

std::vector<std::string> SqliteRows(const std::string& file, const std::string& sql) {
    auto db = Open(file);
    std::vector<std::string> rows;
    char* error = nullptr;
    if (sqlite3_exec(db.get(), sql.c_str(), Collect, &rows, &error) != SQLITE_OK) {
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + message);
    }
    return rows;
}

} // namespace obnovnik
