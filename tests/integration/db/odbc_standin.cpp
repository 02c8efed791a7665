#include "odbc_standin.h"

#include "db/odbcstmt.h"

#include <chrono>
#include <thread>

namespace obnovnik {

void OdbcStandinTest::Run(THdbc& db, const std::vector<std::string>& statements) const {
    THstmt stmt(&db);
    for (const auto& sql : statements) {
        stmt.setSQL(sql);
        stmt.Execute();
        while (stmt.MoreResults()) {
        }
        stmt.Close();
    }
}

std::vector<std::string> OdbcStandinTest::Rows(THdbc& db, const std::string& sql) const {
    THstmt stmt(&db);
    stmt.setSQL(sql);
    stmt.Execute();
    std::vector<std::string> rows;
    while (stmt.FetchNext()) {
        std::string row;
        for (size_t i = 1; i <= stmt.ColNames().size(); ++i) {
            row += (i > 1 ? "|" : "") + stmt.ColAsString(static_cast<int>(i));
        }
        rows.push_back(row);
    }
    stmt.Close();
    return rows;
}

bool OdbcStandinTest::WaitUntilAlone(THdbc& db, const std::string& database) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        THstmt stmt(&db);
        stmt.setSQL("select @@spid");
        stmt.Execute();
        stmt.FetchNext();
        const int32_t own = stmt.ColAsInteger(1);
        stmt.setSQL("exec sp_who");
        stmt.Execute();
        bool others = false;
        while (stmt.FetchNext()) {
            others = others || (stmt.ColAsStringByName("dbname") == database &&
                                stmt.ColAsIntegerByName("spid") != own);
        }
        stmt.Close();
        if (!others) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace obnovnik
