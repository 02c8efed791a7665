/*
 * Helpers of the test fixture; each call runs its texts through a single statement object on the
 * given connection and closes that statement before returning.
 */
#include "odbc_standin.h"

#include "db/odbcstmt.h"

namespace obnovnik {

void OdbcStandinTest::Run(THdbc& db, const std::vector<std::string>& statements) const {
    THstmt stmt(&db);
    for (const auto& sql : statements) {
        stmt.setSQL(sql);
        stmt.Execute();
        // Every further result set is skipped, so Close can free the statement before the next
        // text runs.
        while (stmt.MoreResults()) {
        }
        stmt.Close();
    }
}

std::unique_ptr<THdbc>
OdbcStandinTest::NewDatabase(const std::string& name,
                             const std::vector<std::string>& statements) const {
    // The database is created through a master connection that is discarded at once.
    Run(*Connection(), {"create database " + name});
    auto db = Connection(name);
    Run(*db, statements);
    return db;
}

std::vector<std::string> OdbcStandinTest::Rows(THdbc& db, const std::string& sql) const {
    THstmt stmt(&db);
    stmt.setSQL(sql);
    stmt.Execute();
    std::vector<std::string> rows;
    while (stmt.FetchNext()) {
        std::string row;
        for (size_t i = 1; i <= stmt.ColNames().size(); ++i) {
            // Columns 1 to n are joined by "|"; for example, a row of 1 and 'a' becomes "1|a".
            row += (i > 1 ? "|" : "") + stmt.ColAsString(static_cast<int>(i));
        }
        rows.push_back(row);
    }
    stmt.Close();
    return rows;
}

} // namespace obnovnik
