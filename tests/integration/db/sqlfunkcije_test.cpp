/*
 * Tests the SQL helper functions for the current session, database files, hosts, backup and
 * restore against a test server. SetUp connects admin_ to master as workstation ADMIN, creates
 * Podjetje and Drugo, and gives Podjetje one article row. The backup tests change that row and
 * restore it. The hosts checks start from a list holding a leftover entry, and the exact
 * comparisons show that the helper replaces it.
 */
#include "odbc_standin.h"

#include "app/sqlfunkcije.h"
#include "db/odbcerrors.h"
#include "db/odbcstmt.h"

#include <algorithm>
#include <cctype>

namespace obnovnik {
namespace {

class SqlFunkcije : public OdbcStandinTest {
protected:
    void SetUp() override {
        // admin_ works in master, so it is a session in neither test database.
        admin_ = Connection("master", {"WSID=ADMIN"});
        Run(*admin_, {"create database Podjetje", "create database Drugo"});
        auto podjetje = Connection("Podjetje");
        Run(*podjetje, {"create table artikel (sifra integer, naziv varchar(40))",
                        "insert into artikel values (1, 'Žebelj')"});
    }

    std::string Naziv(const std::string& database) const {
        auto db = Connection(database);
        const auto rows = Rows(*db, "select naziv from artikel where sifra = 1");
        // A missing row gives an empty string.
        return rows.empty() ? "" : rows.front();
    }

    std::unique_ptr<THdbc> admin_;
};

TEST_F(SqlFunkcije, CurrentSession) {
    auto db = Connection("Podjetje", {"WSID=DELAVNICA"});
    // Preset to "x", so each output must be written by the call.
    std::string server = "x", host = "x", database = "x";
    EXPECT_TRUE(SqlCurrentSession(*db, server, host, database));
    EXPECT_EQ(server, "STANDIN");
    EXPECT_EQ(host, "DELAVNICA");
    EXPECT_EQ(database, "Podjetje");
}

TEST_F(SqlFunkcije, DatabaseFiles) {
    std::vector<std::string> files = {"ostanek"};
    EXPECT_TRUE(SqlDatabaseFiles(*admin_, "Podjetje", files));
    // The list holds the database's data file in the server's data folder; its size is printed on
    // failure.
    EXPECT_NE(std::find(files.begin(), files.end(), server_.Data() / "Podjetje.db"), files.end())
        << files.size();
    try {
        SqlDatabaseFiles(*admin_, "Ni", files);
        FAIL() << "no error";
    } catch (const EODBC& e) {
        // 15010 is the server's error for a database that does not exist.
        EXPECT_EQ(e.Errors()[0].NativeError, 15010) << e.what();
        EXPECT_EQ(e.Message().rfind("[FreeTDS][SQL Server]The database 'Ni' does not exist.", 0),
                  0u)
            << e.what();
    }
}

// Sessions from other workstations: each host once whatever its letter case, only sessions in
// exactly the named database.
TEST_F(SqlFunkcije, DatabaseHosts) {
    std::vector<std::unique_ptr<THdbc>> sessions;
    // Podjetje has two spellings of DELAVNICA1 and two sessions of DELAVNICA2, while DRUGA works
    // in Drugo and must not be listed.
    for (const auto& [host, database] :
         std::vector<std::pair<std::string, std::string>>{{"DELAVNICA1", "Podjetje"},
                                                          {"delavnica1", "Podjetje"},
                                                          {"DELAVNICA2", "Podjetje"},
                                                          {"DELAVNICA2", "Podjetje"},
                                                          {"DRUGA", "Drugo"}}) {
        sessions.push_back(Connection(database, {"WSID=" + host}));
        sessions.back()->Connect();
    }
    std::vector<std::string> hosts = {"ostanek"};
    EXPECT_TRUE(SqlDatabaseHosts(*admin_, "Podjetje", hosts));
    // Which spelling of a host stays depends on the order of the sessions.
    std::vector<std::string> upper = hosts;
    // Upper-casing and sorting makes the check independent of the spelling and order that come
    // back.
    for (auto& host : upper) {
        std::transform(host.begin(), host.end(), host.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
    }
    std::sort(upper.begin(), upper.end());
    EXPECT_EQ(upper, (std::vector<std::string>{"DELAVNICA1", "DELAVNICA2"}));
    // Lower-case "podjetje" matches no session, so the name is compared exactly.
    EXPECT_TRUE(SqlDatabaseHosts(*admin_, "podjetje", hosts));
    EXPECT_TRUE(hosts.empty());
    // Without a name: the session's own database, where only the session itself works.
    EXPECT_TRUE(SqlDatabaseHosts(*admin_, "", hosts));
    // admin_ works in master, so the only host is its own ADMIN.
    EXPECT_EQ(hosts, std::vector<std::string>{"ADMIN"});
    // Once the sessions are destroyed, Podjetje has no host left.
    sessions.clear();
    EXPECT_TRUE(SqlDatabaseHosts(*admin_, "Podjetje", hosts));
    EXPECT_TRUE(hosts.empty());
}

TEST_F(SqlFunkcije, BackupAndRestoreBringBackTheData) {
    const std::string backup = server_.Data() / "Podjetje_20240101.bak";
    EXPECT_TRUE(SqlBackupDatabase(*admin_, "Podjetje", backup));
    auto podjetje = Connection("Podjetje", {"WSID=DELAVNICA"});
    Run(*podjetje, {"update artikel set naziv = 'Vijak' where sifra = 1"});
    EXPECT_EQ(Naziv("Podjetje"), "Vijak");

    // Refused while another session works in the database.
    try {
        // The open podjetje session blocks the exclusive access that the restore needs.
        SqlRestoreDatabase(*admin_, "Podjetje", backup);
        FAIL() << "restored under a live session";
    } catch (const EODBC& e) {
        EXPECT_EQ(e.Message(), "[FreeTDS][SQL Server]Exclusive access could not be obtained "
                               "because the database is in use.");
    }
    podjetje->Disconnect();
    EXPECT_TRUE(SqlRestoreDatabase(*admin_, "Podjetje", backup));
    EXPECT_EQ(Naziv("Podjetje"), "Žebelj");
}

TEST_F(SqlFunkcije, BackupToAMissingFolderFails) {
    try {
        SqlBackupDatabase(*admin_, "Podjetje", server_.Data() / "ni/mape/x.bak");
        FAIL() << "no error";
    } catch (const EODBC& e) {
        // 3201 is the server's error for a backup device that cannot be opened.
        EXPECT_EQ(e.Errors()[0].NativeError, 3201) << e.what();
    }
    // The connection stays usable.
    std::vector<std::string> files;
    EXPECT_TRUE(SqlDatabaseFiles(*admin_, "Podjetje", files));
}

// Quotes and brackets in names cannot end the quoting of the statement.
TEST_F(SqlFunkcije, NamesWithBracketsAndQuotes) {
    // The name holds a ']' and a quote; in brackets the ']' is doubled, as in the create statement
    // below.
    const std::string name = "Pod]jetje'1";
    Run(*admin_, {"create database [Pod]]jetje'1]"});
    auto db = Connection(name, {"WSID=DELAVNICA"});
    Run(*db, {"create table artikel (sifra integer, naziv varchar(40))",
              "insert into artikel values (1, 'Žebelj')"});
    std::vector<std::string> list;
    EXPECT_TRUE(SqlDatabaseFiles(*admin_, name, list));
    // Both calls fill the same list, and the hosts call leaves only the one host.
    EXPECT_TRUE(SqlDatabaseHosts(*admin_, name, list));
    EXPECT_EQ(list, std::vector<std::string>{"DELAVNICA"});
    db->Disconnect();

    // The backup path holds a quote too.
    const std::string backup = server_.Data() / "it's.bak";
    EXPECT_TRUE(SqlBackupDatabase(*admin_, name, backup));
    Run(*Connection(name), {"update artikel set naziv = 'Vijak'"});
    EXPECT_EQ(Naziv(name), "Vijak");
    EXPECT_TRUE(SqlRestoreDatabase(*admin_, name, backup));
    EXPECT_EQ(Naziv(name), "Žebelj");
}

} // namespace
} // namespace obnovnik
