#pragma once

#include "db/odbcdbc.h"
#include "fixtures/sqlserver_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace obnovnik {

// A stand-in per test and connections to it configured as the program configures them.
class OdbcStandinTest : public ::testing::Test {
protected:
    // Driver "SQL Server", the sa login, SERVER= and DATABASE= attributes (and any more).
    std::unique_ptr<THdbc> Connection(const std::string& database = "master",
                                      const std::vector<std::string>& more = {}) const {
        auto db = std::make_unique<THdbc>();
        db->Driver = "SQL Server";
        db->UserName = "sa";
        db->Password = SqlServerFixture::kPassword;
        db->Attributes = {"SERVER=" + server_.Server(), "DATABASE=" + database};
        db->Attributes.insert(db->Attributes.end(), more.begin(), more.end());
        return db;
    }

    // Runs statements that return no rows.
    void Run(THdbc& db, const std::vector<std::string>& statements) const;
    // A new database with the statements run in it, and a connection to it.
    std::unique_ptr<THdbc> NewDatabase(const std::string& name,
                                       const std::vector<std::string>& statements) const;
    // Every row of the first result set, columns joined with "|".
    std::vector<std::string> Rows(THdbc& db, const std::string& sql) const;

    SqlServerFixture server_;
};

} // namespace obnovnik
