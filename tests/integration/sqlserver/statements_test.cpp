// What the program's maintenance queries send, and plain SQL on the suite's tables.
#include "checked_standin.h"
#include "fixtures/sqlite_exec.h"
#include "odbc_client.h"

#include <gtest/gtest.h>

#include <fstream>

namespace obnovnik {
namespace {

// Each test gets its own server process, which logs statements to statements.log in a temporary
// folder. Before any connection, SQLite writes a Suite database holding one Podjetje row (1,
// 'Kestrom', 1.5, NULL).
class StatementsTest : public ::testing::Test {
protected:
    // log is declared before standin and members are built in declaration order, so the folder
    // already exists when this initializer reads its path.
    StatementsTest() : standin({"--log", log.path().string() + "/statements.log"}) {
        standin.MakeDatabase("Suite", "create table Podjetje(Id integer primary key, "
                                      "Naziv varchar(30), Znesek real, Opis text);"
                                      "insert into Podjetje values(1, 'Kestrom', 1.5, NULL);");
    }
    // WSID sets the host name that the login reports, and the HOST_NAME and sp_who checks read it
    // back.
    std::unique_ptr<OdbcConnection> Connect(const std::string& database = "Suite",
                                            const std::string& extra = "WSID=delovna-1;") {
        auto connection = std::make_unique<OdbcConnection>();
        connection->Open(standin.ConnectionString(database, extra));
        return connection;
    }

    TempDir log;
    CheckedStandin standin;
};

TEST_F(StatementsTest, SessionQueriesNameTheServerTheSessionAndItsHost) {
    auto connection = Connect();
    OdbcStatement statement(*connection);
    statement.Run("select @@servername,@@spid");
    EXPECT_EQ(statement.Describe(1).type, SQL_WVARCHAR);
    EXPECT_EQ(statement.Describe(1).size, 128u);
    EXPECT_EQ(statement.Describe(2).type, SQL_SMALLINT);
    ASSERT_TRUE(statement.Fetch());
    EXPECT_EQ(statement.Text(1), "STANDIN");
    // The spid text is kept so that this session's own row can be found in the sp_who output
    // below.
    const std::string spid = *statement.Text(2);
    statement.Close();

    EXPECT_EQ(QueryRows(*connection, "select HOST_NAME(), @@SERVERNAME"),
              std::vector<std::string>{"delovna-1|STANDIN"});

    // The session's own sp_who row: its spid, the host its login sent, its database, padded.
    statement.Run("exec sp_who");
    const char* names[] = {"spid", "ecid",   "status", "loginame",  "hostname",
                           "blk",  "dbname", "cmd",    "request_id"};
    ASSERT_EQ(statement.Columns(), 9);
    for (SQLUSMALLINT i = 1; i <= 9; ++i) {
        EXPECT_EQ(statement.Describe(i).name, names[i - 1]);
    }
    EXPECT_EQ(statement.Describe(5).type, SQL_WCHAR);
    bool found = false;
    while (statement.Fetch()) {
        // The column is asked for as "SPID" although Describe names it "spid", so this test relies
        // on name lookup ignoring case.
        if (statement.Text("SPID") == spid) {
            found = true;
            // The hostname column is 128 characters wide: "delovna-1" has 9, so 119 spaces follow.
            EXPECT_EQ(statement.Text("HostName"), "delovna-1" + std::string(128 - 9, ' '));
            // "Suite" has 5 characters, so 123 pad spaces follow it.
            EXPECT_EQ(statement.Text("DbName"), "Suite" + std::string(128 - 5, ' '));
            EXPECT_EQ(statement.Text("loginame")->substr(0, 3), "sa ");
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(StatementsTest, SpWhoListsLiveSessionsOnly) {
    auto first = Connect("Suite", "WSID=prva;");
    auto second = Connect("master", "WSID=druga;");
    // Collects "host@spid" for each sp_who row whose host is not empty after trailing spaces are
    // trimmed, so rows without a host are left out.
    auto hosts = [&] {
        std::vector<std::string> result;
        OdbcStatement statement(*first);
        statement.Run("exec sp_who");
        while (statement.Fetch()) {
            std::string host = *statement.Text("hostname");
            // For an all-space value find_last_not_of gives npos, and npos + 1 wraps to 0, so
            // erase empties the string.
            host.erase(host.find_last_not_of(' ') + 1);
            if (!host.empty()) {
                result.push_back(host + "@" + statement.Text("spid").value());
            }
        }
        return result;
    };
    // Sessions are expected to be numbered in connect order: the first gets 51 and the second gets
    // 52.
    EXPECT_EQ(hosts(), (std::vector<std::string>{"prva@51", "druga@52"}));
    second->Disconnect();
    // Once the second session disconnects, its row must be gone, while the first session keeps
    // spid 51.
    EXPECT_EQ(hosts(), std::vector<std::string>{"prva@51"});
}

TEST_F(StatementsTest, SpHelpdbGivesPropertiesThenTheFiles) {
    auto connection = Connect("master");
    OdbcStatement statement(*connection);
    // The name is asked for in lowercase and must come back as "Suite".
    statement.Run("exec sp_helpdb @dbname=N'suite'");
    ASSERT_TRUE(statement.Fetch());
    EXPECT_EQ(statement.Text("name"), "Suite");
    EXPECT_FALSE(statement.Fetch());
    // The file list is a second result set, and MoreResults returning SQL_SUCCESS moves to it.
    ASSERT_EQ(statement.MoreResults(), SQL_SUCCESS);
    EXPECT_EQ(statement.Describe(3).name, "filename");
    ASSERT_TRUE(statement.Fetch());
    std::string file = *statement.Text(3);
    // Pad spaces are trimmed before the value is compared with the path of Suite.db in the data
    // folder.
    file.erase(file.find_last_not_of(' ') + 1);
    EXPECT_EQ(file, standin.Data() / "Suite.db");
    EXPECT_EQ(statement.Text("usage"), "data only");
    EXPECT_FALSE(statement.Fetch());
    EXPECT_EQ(statement.MoreResults(), SQL_NO_DATA);

    // Without a name: every database, and no file list.
    OdbcStatement all(*connection);
    all.Run("exec sp_helpdb");
    std::vector<std::string> names;
    while (all.Fetch()) {
        names.push_back(*all.Text("name") + "=" + *all.Text("dbid"));
    }
    // master is expected with dbid 1 and Suite with dbid 5, and with no name given no second
    // result set follows.
    EXPECT_EQ(names, (std::vector<std::string>{"master=1", "Suite=5"}));
    EXPECT_EQ(all.MoreResults(), SQL_NO_DATA);

    OdbcStatement unknown(*connection);
    ASSERT_EQ(unknown.Execute("exec sp_helpdb @dbname=N'Nobena'"), SQL_ERROR);
    EXPECT_EQ(unknown.Diagnostics().at(0).native, 15010);
}

TEST_F(StatementsTest, TextKeepsItsDeclaredWidthAndEveryCharacter) {
    // č, š and ž each take two bytes in UTF-8, so these 30 characters are 60 bytes and exactly
    // fill a varchar(30) that counts characters.
    const std::string full = [] {
        std::string text;
        for (int i = 0; i < 10; ++i) {
            text += "čšž";
        }
        return text;
    }();
    auto connection = Connect();
    OdbcStatement update(*connection);
    update.Run("update Podjetje set Naziv = N'" + full + "' where Id = 1");
    EXPECT_EQ(update.RowCount(), 1);

    OdbcStatement statement(*connection);
    statement.Run("select Naziv, Id, Znesek, Opis from Podjetje");
    EXPECT_EQ(statement.Describe(1).type, SQL_WVARCHAR);
    // The declared width of 30 comes back as the column size, and the row check below shows that
    // all 30 characters were kept.
    EXPECT_EQ(statement.Describe(1).size, 30u);
    EXPECT_EQ(statement.Describe(2).type, SQL_INTEGER);
    EXPECT_EQ(statement.Describe(3).type, SQL_DOUBLE);
    EXPECT_EQ(statement.Rows(), std::vector<std::string>{full + "|1|1.5|NULL"});
}

TEST_F(StatementsTest, ErrorsCarrySqlServerNumbersAndStates) {
    struct Case {
        const char* sql;
        const char* state;
        SQLINTEGER native;
        const char* text;
    };
    // Each case pairs a statement that must fail with the SQLSTATE, native number and message text
    // the driver has to report for it.
    const Case cases[] = {
        {"select * from Nobena", "42S02", 208, "Invalid object name 'Nobena'."},
        {"select Nikjer from Podjetje", "42S22", 207, "Invalid column name 'Nikjer'."},
        {"select from where", "42000", 102, "Incorrect syntax near 'from'."},
        {"exec sp_nobeden", "42000", 2812, "Could not find stored procedure 'sp_nobeden'."},
        {"select 'odprto", "42000", 105,
         "Unclosed quotation mark after the character string 'odprto'."},
        {"use [Nobena]", "08004", 911,
         "Database 'Nobena' does not exist. Make sure that the name is entered correctly."},
    };
    auto connection = Connect();
    for (const Case& c : cases) {
        // A new statement handle for each case keeps one failure's diagnostics out of the next
        // case.
        OdbcStatement statement(*connection);
        EXPECT_EQ(statement.Execute(c.sql), SQL_ERROR) << c.sql;
        const auto diags = statement.Diagnostics();
        ASSERT_FALSE(diags.empty()) << c.sql;
        EXPECT_EQ(diags[0].state, c.state) << c.sql;
        EXPECT_EQ(diags[0].native, c.native) << c.sql;
        // The driver puts "[FreeTDS][SQL Server]" before each server message.
        EXPECT_EQ(diags[0].text, std::string("[FreeTDS][SQL Server]") + c.text) << c.sql;
    }
    // The session is still usable after every error.
    EXPECT_EQ(QueryRows(*connection, "select Id from Podjetje"), std::vector<std::string>{"1"});
}

TEST_F(StatementsTest, OneBatchGivesSeveralResultSets) {
    auto connection = Connect();
    OdbcStatement statement(*connection);
    // Three selects in one batch give three result sets, read in order through MoreResults until
    // it returns SQL_NO_DATA.
    statement.Run("select 1 as a; select Id, Naziv from Podjetje; select @@spid");
    EXPECT_EQ(statement.Rows(), std::vector<std::string>{"1"});
    ASSERT_EQ(statement.MoreResults(), SQL_SUCCESS);
    EXPECT_EQ(statement.Rows(), std::vector<std::string>{"1|Kestrom"});
    ASSERT_EQ(statement.MoreResults(), SQL_SUCCESS);
    EXPECT_EQ(statement.Rows(), std::vector<std::string>{"51"});
    EXPECT_EQ(statement.MoreResults(), SQL_NO_DATA);
}

TEST_F(StatementsTest, MessagesLongerThanOnePacketArriveWhole) {
    auto connection = Connect();
    // A 10 000-character literal: the batch comes in three packets.
    const std::string literal(10000, 'x');
    // length() can return 10000 only if all packets of the batch were joined before the SQL was
    // run.
    EXPECT_EQ(QueryRows(*connection, "select length('" + literal + "')"),
              std::vector<std::string>{"10000"});
    // Two thousand rows go back in many packets.
    const auto rows =
        QueryRows(*connection, "with recursive n(i) as (select 1 union all select i + 1 from n "
                               "where i < 2000) select i, 'vrstica ' || i from n");
    ASSERT_EQ(rows.size(), 2000u);
    // The recursive query counts from 1 to 2000, so the count and the last row together show that
    // no row was lost across packet boundaries.
    EXPECT_EQ(rows.back(), "2000|vrstica 2000");
}

TEST_F(StatementsTest, UseCreateDatabaseAndQuotedNamesFollowTsql) {
    auto connection = Connect("master");
    OdbcStatement create(*connection);
    // Inside brackets "]]" stands for one "]", so the database is named Nova]Baza and its file is
    // Nova]Baza.db.
    create.Run("CREATE DATABASE [Nova]]Baza]");
    EXPECT_TRUE(std::filesystem::exists(standin.Data() / "Nova]Baza.db"));
    OdbcStatement again(*connection);
    // The same name in other letter case counts as a duplicate and must fail with native 1801.
    EXPECT_EQ(again.Execute("create database [nova]]baza]"), SQL_ERROR);
    EXPECT_EQ(again.Diagnostics().at(0).native, 1801);

    OdbcStatement use(*connection);
    use.Run("USE [Nova]]Baza]");
    OdbcStatement work(*connection);
    // Inside N'...' a doubled quote stands for one quote, so the stored value is it's.
    work.Run("create table t(a varchar(10)); insert into t values (N'it''s')");
    EXPECT_EQ(QueryRows(*connection, "select a, DB_NAME() from dbo.t"),
              std::vector<std::string>{"it's|Nova]Baza"});
    // A three-part name with the database in other letter case and an explicit [dbo] must reach
    // the same table.
    EXPECT_EQ(
        QueryRows(*connection, "select count(*) from [nova]]baza].[dbo].t where a = N'it''s'"),
        std::vector<std::string>{"1"});
}

TEST_F(StatementsTest, SetStatementsAndTransactionRequestsAreAccepted) {
    // The isolation level has to be set before Open, so this test builds and opens the connection
    // itself instead of calling Connect.
    OdbcConnection connection;
    // FreeTDS sends SET TRANSACTION ISOLATION LEVEL at connect for this.
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetConnectAttr(connection.Handle(), SQL_ATTR_TXN_ISOLATION,
                          reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_UNCOMMITTED), 0)));
    connection.Open(standin.ConnectionString("Suite"));
    OdbcStatement set(connection);
    set.Run("SET NOCOUNT ON");
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLSetConnectAttr(connection.Handle(), SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)));
    // Each of these attribute changes and the commit must succeed against the server.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, connection.Handle(), SQL_COMMIT)));
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLSetConnectAttr(connection.Handle(), SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0)));
    EXPECT_EQ(QueryRows(connection, "select Id from Podjetje"), std::vector<std::string>{"1"});
    // FreeTDS sends USE for a new current catalog.
    char master[] = "master";
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetConnectAttr(connection.Handle(), SQL_ATTR_CURRENT_CATALOG, master, SQL_NTS)));
    EXPECT_EQ(QueryRows(connection, "select DB_NAME()"), std::vector<std::string>{"master"});
}

TEST_F(StatementsTest, LogHasEveryStatementOnOneLine) {
    auto connection = Connect();
    QueryRows(*connection, "select @@servername,@@spid");
    // The CR LF inside this statement must reach the log as a single space, keeping one statement
    // per line.
    QueryRows(*connection, "select Id\r\nfrom Podjetje");
    std::ifstream in(log.path() / "statements.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // Exactly these two lines are expected, so nothing else sent on this connection may appear in
    // the log.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"select @@servername,@@spid", "select Id from Podjetje"}));
}

} // namespace
} // namespace obnovnik
