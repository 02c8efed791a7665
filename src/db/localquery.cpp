/*
 * Runs SQL text against the table files of one folder. It opens an empty in-memory SQLite database
 * and attaches each table file only when a statement needs it. Run prepares the statements one
 * after another. When SQLite reports "no such table: X", Prepare attaches X.db from the folder
 * under the schema name X and tries again, and each table is attached at most once. Failures
 * become ELocalTable naming the SQL and the folder, except a file that is not a database, which
 * raises ETableMalformed.
 */
#include "db/localquery.h"

#include "db/localtable.h"
#include "db/sqlite_handle.h"
#include "db/tablefile.h"

#include <set>
#include <sys/stat.h>

namespace obnovnik {

namespace {

constexpr std::string_view kNoSuchTable = "no such table: ";

bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class Runner {
public:
    Runner(std::string folder, std::string sql) : folder_(std::move(folder)), sql_(std::move(sql)) {
        int rc = SQLITE_OK;
        db_ =
            OpenSqlite(":memory:", SQLITE_OPEN_READWRITE, rc); // attached files open without CREATE
        if (rc != SQLITE_OK) {
            Fail(SqliteMessage(db_.get()));
        }
    }

    void Run() {
        const char* rest = sql_.c_str();
        // sqlite3_prepare_v2 sets next past the statement it compiled, so the loop walks through
        // text holding several statements until the terminating NUL.
        while (*rest != '\0') {
            const char* next = rest;
            SqliteStatement statement = Prepare(rest, next);
            rest = next;
            if (!statement) {
                continue; // blanks or a comment
            }
            int rc = SQLITE_ROW;
            // Result rows are stepped through and dropped; only the final code matters.
            while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE) {
                Fail(SqliteMessage(db_.get()));
            }
        }
    }

private:
    [[noreturn]] void Fail(const std::string& why) const {
        throw ELocalTable("Stavka '" + sql_ + "' v mapi '" + folder_ +
                          "' ni mogoče izvesti: " + why + ".");
    }

    // The main database is empty: every table the statement names is attached from its file
    // under the table's own name, so the name resolves unqualified.
    SqliteStatement Prepare(const char* text, const char*& tail) {
        for (;;) {
            sqlite3_stmt* raw = nullptr;
            const int rc = sqlite3_prepare_v2(db_.get(), text, -1, &raw, &tail);
            SqliteStatement statement(raw);
            if (rc == SQLITE_OK) {
                return statement;
            }
            const std::string message = SqliteMessage(db_.get());
            // Any other prepare error ends the run. Only the missing-table message leads to an
            // attach and another try of the same text.
            if (!message.starts_with(kNoSuchTable)) {
                Fail(message);
            }
            Attach(message.substr(kNoSuchTable.size()), message);
        }
    }

    void Attach(const std::string& table, const std::string& message) {
        const std::string path = TableFilePath(folder_, table + ".db");
        // A qualified name, a table already attached, or a missing file fails with SQLite's own
        // message. Refusing a second attach of the same table also keeps the retry loop from
        // running forever.
        if (table.find('.') != std::string::npos || attached_.contains(table) || !IsFile(path)) {
            Fail(message);
        }
        attached_.insert(table);
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2(db_.get(), ("ATTACH DATABASE ?1 AS " + QuoteIdentifier(table)).c_str(),
                           -1, &raw, nullptr);
        SqliteStatement attach(raw);
        // The path is bound as a parameter, while the schema name, which cannot be bound, is
        // quoted as an identifier.
        sqlite3_bind_text(raw, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        // A failed prepare leaves raw null, which is then treated as an error.
        const int rc = raw != nullptr ? sqlite3_step(raw) : SQLITE_ERROR;
        // Masking with 0xFF reduces an extended result code to its primary code.
        if ((rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT) {
            throw ETableMalformed("Datoteka '" + path + "' nima prave oblike tabele (" +
                                  SqliteMessage(db_.get()) + ").");
        }
        if (rc != SQLITE_DONE) {
            Fail(SqliteMessage(db_.get()));
        }
    }

    std::string folder_;
    std::string sql_;
    SqliteDb db_;
    std::set<std::string> attached_;
};

} // namespace

void TLocalQuery::ExecSQL() {
    Runner(DatabaseName, SQL).Run();
}

} // namespace obnovnik
