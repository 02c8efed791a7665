/*
 * Integration tests for the ODBC connection and statement classes, run against a test server that
 * the fixture starts for each test. The connection tests cover several ways of naming the server:
 * a client alias read from a registry file named by OBNOVNIK_REGISTRY, and odbc.ini data sources.
 * They also cover the text and owner of errors on a refused login, the connect and disconnect
 * events, and how a refused or lost link drops the connection and frees its statements' handles so
 * that the next call connects again. The statement tests cover server errors, connecting on
 * demand, column lookup by name, trimming, several result sets, reuse of one handle, and long
 * UTF-8 text.
 */
#include "odbc_standin.h"

#include "db/odbcdirectory.h"
#include "db/odbcerrors.h"
#include "db/odbcstmt.h"
#include "unit/scoped_env.h"

#include <algorithm>
#include <fstream>

namespace obnovnik {
namespace {

using OdbcConnect = OdbcStandinTest;

TEST_F(OdbcConnect, ServerNameThroughAClientAlias) {
    // The program's string names the server without a port; the alias supplies it.
    TempDir settings;
    // The .reg text maps the alias Streznik to TCP on the loopback address and the fixture's port.
    // The environment variable below points the program at this file.
    std::ofstream(settings / "registry.reg")
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo]\n"
           "\"Streznik\"=\"DBMSSOCN,127.0.0.1,"
        << server_.Port() << "\"\n";
    ScopedEnv registry("OBNOVNIK_REGISTRY", (settings / "registry.reg").c_str());
    auto db = Connection();
    // Only the first attribute, SERVER=, is replaced; DATABASE=master stays as Connection set it.
    db->Attributes[0] = "SERVER=Streznik";
    db->Connect();
    EXPECT_TRUE(db->Connected());
    // The built string keeps the alias, not the resolved address, and orders its keys UID, PWD,
    // DRIVER, SERVER, DATABASE.
    EXPECT_EQ(db->ConnectionString(),
              "UID=sa;PWD=Geslo-1;DRIVER=SQL Server;SERVER=Streznik;DATABASE=master;");
    EXPECT_EQ(Rows(*db, "select @@servername"), std::vector<std::string>{"STANDIN"});
    db->Disconnect();
    EXPECT_FALSE(db->Connected());
}

// The driver manager reads odbc.ini once per process, so every data source case is here.
TEST_F(OdbcConnect, DataSources) {
    const std::string port = std::to_string(server_.Port());
    // Vantor names a database, Drugi names none and spells its driver in lower case, and Tuji uses
    // another driver. Together they let DriverOf be checked for letter case, for spelling and for
    // an unknown name.
    SqlServerFixture::WriteDataSources(
        "[Vantor]\nDriver = SQL Server\nServer = 127.0.0.1\nPort = " + port +
        "\nDatabase = master\n\n[Drugi]\nDriver = sql server\nServer = 127.0.0.1\nPort = " + port +
        "\n\n[Tuji]\nDriver = Nekaj drugega\n");
    TODBCDirectory directory;
    directory.Refresh();
    const auto& names = directory.DataSources();
    EXPECT_NE(std::find(names.begin(), names.end(), "Vantor"), names.end());
    // Names match in any letter case, and the driver comes back spelled as in the file. An unknown
    // name gives an empty string.
    EXPECT_EQ(directory.DriverOf("vantor"), "SQL Server");
    EXPECT_EQ(directory.DriverOf("DRUGI"), "sql server");
    EXPECT_EQ(directory.DriverOf("Tuji"), "Nekaj drugega");
    EXPECT_EQ(directory.DriverOf("Ni"), "");
    // setDataSource drops surrounding blanks and everything from the first ';', so both calls
    // leave plain Vantor.
    directory.setDataSource("  Vantor ");
    EXPECT_EQ(directory.DataSource(), "Vantor");
    directory.setDataSource("Vantor;DATABASE=x");
    EXPECT_EQ(directory.DataSource(), "Vantor");

    THdbc byString;
    // This one has a Driver, unlike bySqlConnect below, which has none and so does not use a
    // connection string.
    byString.DataSource = "Vantor";
    byString.UserName = "sa";
    byString.Password = SqlServerFixture::kPassword;
    byString.Driver = "SQL Server";
    byString.Connect();
    EXPECT_EQ(Rows(byString, "select @@servername"), std::vector<std::string>{"STANDIN"});

    // A company row's server beside the data source: "(local)" is the data source's own
    // server, so its port applies.
    THdbc beside;
    beside.DataSource = "Vantor";
    beside.UserName = "sa";
    beside.Password = SqlServerFixture::kPassword;
    beside.Driver = "SQL Server";
    // Both "(local)" and "." must reach the data source's server on the port given for it.
    for (const char* server : {"SERVER=(local)", "SERVER=."}) {
        beside.Attributes = {server, "DATABASE=master"};
        beside.Connect();
        EXPECT_EQ(Rows(beside, "select @@servername"), std::vector<std::string>{"STANDIN"})
            << server;
        // Disconnected before the next attribute set, so each Connect starts from scratch.
        beside.Disconnect();
    }

    THdbc bySqlConnect;
    bySqlConnect.DataSource = "Drugi";
    bySqlConnect.UserName = "sa";
    bySqlConnect.Password = SqlServerFixture::kPassword;
    // With neither Driver nor Attributes set, UsesConnectionString is false, so this connection
    // takes the SQLConnect path.
    ASSERT_FALSE(bySqlConnect.UsesConnectionString());
    bySqlConnect.Connect();
    EXPECT_TRUE(bySqlConnect.Connected());

    // SQLConnect's failures carry the driver manager's prefix too.
    THdbc refused;
    refused.DataSource = "Vantor";
    refused.UserName = "sa";
    refused.Password = "napacno";
    try {
        refused.Connect();
        ADD_FAILURE() << "connected with a wrong password";
    } catch (const EODBC& e) {
        // This message carries the driver manager's bracket before the driver's own brackets.
        EXPECT_EQ(e.Message(), "[unixODBC][FreeTDS][SQL Server]Login failed for user 'sa'.");
    }
}

// A refused login: the driver's bracketed prefixes stay in the message.
TEST_F(OdbcConnect, FailedLoginKeepsTheDriversMessage) {
    auto db = Connection();
    db->Password = "napacno";
    try {
        db->Connect();
        FAIL() << "connected with a wrong password";
    } catch (const EODBC& e) {
        // Unlike the SQLConnect failure in DataSources, this message starts with the driver's own
        // prefixes.
        EXPECT_EQ(e.Message(), "[FreeTDS][SQL Server]Login failed for user 'sa'.");
        EXPECT_EQ(e.ReturnCode(), SQL_ERROR);
        EXPECT_EQ(e.OwnerKind(), TODBCOwnerKind::Connection);
        // The exception points back at the connection object that raised it.
        EXPECT_EQ(e.Owner(), db.get());
        // 18456 is the server's native number for a failed login. Any record of the error may
        // carry it, not only the first.
        EXPECT_TRUE(std::any_of(e.Errors().begin(), e.Errors().end(),
                                [](const TErrorRec& r) { return r.NativeError == 18456; }));
    }
    EXPECT_FALSE(db->Connected());
}

// The program sets the login from its settings in BeforeConnect, before the string is built.
TEST_F(OdbcConnect, EventsAroundConnectAndDisconnect) {
    auto db = Connection();
    db->Password = "napacno";
    std::vector<std::string> events;
    // BeforeConnect runs before the connection string is built, so the password it sets replaces
    // the wrong one and the login succeeds.
    db->BeforeConnect = [&events](THdbc& sender) {
        sender.Password = SqlServerFixture::kPassword;
        events.push_back("BeforeConnect");
    };
    db->AfterConnect = [&events](THdbc& sender) {
        // Each After handler records "?" if the connection is not yet in the state it should have
        // at that moment.
        events.push_back(sender.Connected() ? "AfterConnect" : "?");
    };
    db->BeforeDisconnect = [&events](THdbc&) { events.push_back("BeforeDisconnect"); };
    db->AfterDisconnect = [&events](THdbc& sender) {
        events.push_back(sender.Connected() ? "?" : "AfterDisconnect");
    };
    THstmt stmt(db.get());
    stmt.setSQL("select 5 as n");
    // The first Execute connects the statement's connection, which fires the first BeforeConnect
    // and AfterConnect.
    stmt.Execute();
    // Disconnecting frees the statements' handles; the next Execute connects again.
    db->setConnected(false);
    EXPECT_EQ(stmt.Handle(), nullptr);
    // Executing again reconnects the connection, which fires the second pair of connect events.
    stmt.Execute();
    ASSERT_TRUE(stmt.FetchNext());
    EXPECT_EQ(stmt.ColAsInteger(1), 5);
    // Exactly one disconnect pair must sit between the two connect pairs, in this order.
    EXPECT_EQ(events,
              (std::vector<std::string>{"BeforeConnect", "AfterConnect", "BeforeDisconnect",
                                        "AfterDisconnect", "BeforeConnect", "AfterConnect"}));
}

// Nothing answers: a connection exception ("08"); the connection is dropped and the next
// attempt starts from scratch.
TEST_F(OdbcConnect, ConnectionExceptionDropsTheConnection) {
    auto db = Connection();
    // Nothing listens on port 1 of the loopback address, so the driver reports a connection
    // exception.
    db->Attributes[0] = "SERVER=127.0.0.1,1";
    try {
        db->Connect();
        FAIL() << "connected to a closed port";
    } catch (const EODBC& e) {
        EXPECT_TRUE(HasConnectionException(e.Errors())) << e.what();
        // rfind with position 0 equal to 0 checks that the message starts with the driver's
        // prefix.
        EXPECT_EQ(e.Message().rfind("[FreeTDS][SQL Server]", 0), 0u) << e.what();
    }
    EXPECT_FALSE(db->Connected());
    // The handle is released too, not only marked disconnected.
    EXPECT_EQ(db->Handle(), nullptr);
    // Pointed back at the fixture's server, the same object connects without being recreated.
    db->Attributes[0] = "SERVER=" + server_.Server();
    db->Connect();
    EXPECT_TRUE(db->Connected());
}

// The driver reports the first call on a lost link as 01000/20017 or HY000, not "08": the
// connection is dropped all the same, and its statements with it.
TEST_F(OdbcConnect, LostServerDropsTheConnection) {
    auto db = Connection();
    THstmt stmt(db.get());
    stmt.setSQL("select 1 as a");
    stmt.Execute();
    // Close leaves the connection open, so the next Execute runs on the link that the server then
    // loses.
    stmt.Close();
    ASSERT_TRUE(db->Connected());
    server_.Stop();
    try {
        stmt.Execute();
        FAIL() << "executed without a server";
    } catch (const EODBC& e) {
        // The statement owns the error, because its call failed.
        EXPECT_EQ(e.Owner(), &stmt);
        EXPECT_FALSE(e.Message().empty());
        // What the driver says is no connection exception ("08"); its dead flag tells.
        EXPECT_FALSE(HasConnectionException(e.Errors())) << e.what();
    }
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(stmt.Handle(), nullptr);
    // A new server fixture is started. The first attribute is pointed at it, and Execute
    // reconnects the dropped connection.
    SqlServerFixture again;
    db->Attributes[0] = "SERVER=" + again.Server();
    stmt.Execute();
    EXPECT_TRUE(stmt.FetchNext());
    EXPECT_EQ(stmt.ColAsInteger(1), 1);
}

using OdbcStatement = OdbcStandinTest;

TEST_F(OdbcStatement, BadStatementRaisesTheServersError) {
    auto db = Connection();
    THstmt stmt(db.get());
    stmt.setSQL("select * from ni_tabele");
    try {
        stmt.Execute();
        FAIL() << "no error";
    } catch (const EODBC& e) {
        EXPECT_EQ(e.Message(), "[FreeTDS][SQL Server]Invalid object name 'ni_tabele'.");
        ASSERT_FALSE(e.Errors().empty());
        // 42S02 with native 208 is the server's invalid-object error.
        EXPECT_EQ(e.Errors()[0].State, "42S02");
        EXPECT_EQ(e.Errors()[0].NativeError, 208);
        EXPECT_EQ(e.OwnerKind(), TODBCOwnerKind::Statement);
    }
    // An ordinary error leaves the connection as it was.
    EXPECT_TRUE(db->Connected());
    stmt.setSQL("select 2 as b");
    stmt.Execute();
    EXPECT_TRUE(stmt.FetchNext());
    EXPECT_EQ(stmt.ColAsInteger(1), 2);
}

TEST_F(OdbcStatement, StatementConnectsItsConnectionOnDemand) {
    auto db = Connection();
    THstmt stmt(db.get());
    // The colon sits inside a quoted literal, and column 2 is NULL.
    stmt.setSQL("select 'c:\\Kestrom' as pot, null as nic, 7 as st");
    stmt.Execute();
    EXPECT_TRUE(db->Connected());
    ASSERT_TRUE(stmt.FetchNext());
    // A colon inside a literal is no parameter.
    EXPECT_EQ(stmt.ColAsString(1), "c:\\Kestrom");
    // Columns count from 1, so 0 and 4 are out of range, and 2 is NULL. All three read as an empty
    // string and as 0.
    for (int column : {0, 2, 4}) {
        EXPECT_EQ(stmt.ColAsString(column), "") << column;
        EXPECT_EQ(stmt.ColAsInteger(column), 0) << column;
    }
    EXPECT_EQ(stmt.ColAsInteger(3), 7);
    // The select gives one row only.
    EXPECT_FALSE(stmt.FetchNext());
}

TEST_F(OdbcStatement, ColumnsByNameInAnyLetterCase) {
    auto db = Connection();
    THstmt stmt(db.get());
    stmt.setSQL("exec sp_who");
    stmt.Execute();
    ASSERT_TRUE(stmt.FetchNext());
    // ColByName returns the column's number, the same for any letter case.
    const int spid = stmt.ColByName("spid");
    EXPECT_EQ(stmt.ColByName("SPID"), spid);
    EXPECT_EQ(stmt.ColByName("SpId"), spid);
    EXPECT_EQ(stmt.ColAsIntegerByName("SPID"), stmt.ColAsInteger(spid));
    try {
        stmt.ColByName("NiStolpca");
        FAIL() << "no error";
    } catch (const EODBCUsage& e) {
        // An unknown name throws EODBCUsage rather than EODBC, with the name in the text.
        EXPECT_STREQ(e.what(), "Identifier NiStolpca not found in result set.");
    }
}

TEST_F(OdbcStatement, PaddedValuesLoseOnlyTheirTrailingBlanks) {
    // WSID sets the workstation name that sp_who shows in its hostname column.
    auto db = Connection("master", {"WSID=DELAVNICA"});
    THstmt stmt(db.get());
    stmt.setSQL("exec sp_who");
    stmt.Execute();
    bool found = false;
    while (!found && stmt.FetchNext()) {
        // Default trimming turns the padded hostname into DELAVNICA, which is how the session's
        // row is found.
        found = stmt.ColAsStringByName("hostname") == "DELAVNICA";
        if (found) {
            // Switching trimming on the current row reads the same value again, now untrimmed.
            stmt.StringTrimming = TStringTrimming::stTrimNone;
            const std::string padded = stmt.ColAsStringByName("hostname");
            EXPECT_GT(padded.size(), 9u);
            // Past the 9 letters of DELAVNICA only blanks follow.
            EXPECT_EQ(padded.find_first_not_of(' ', 9), std::string::npos);
        }
    }
    EXPECT_TRUE(found);
    stmt.Close();
    stmt.StringTrimming = TStringTrimming::stTrimTrailing;
    stmt.setSQL("select '  x  ' as v");
    stmt.Execute();
    ASSERT_TRUE(stmt.FetchNext());
    // stTrimTrailing keeps the two leading blanks and drops the two trailing ones.
    EXPECT_EQ(stmt.ColAsString(1), "  x");
}

TEST_F(OdbcStatement, TwoResultSets) {
    auto db = Connection();
    THstmt stmt(db.get());
    // With a name, sp_helpdb gives the database's row first, then a result set of its files.
    stmt.setSQL("exec sp_helpdb @dbname=N'master'");
    stmt.Execute();
    ASSERT_TRUE(stmt.FetchNext());
    EXPECT_EQ(stmt.ColAsStringByName("name"), "master");
    ASSERT_TRUE(stmt.MoreResults());
    ASSERT_TRUE(stmt.FetchNext());
    EXPECT_NO_THROW(stmt.ColByName("filename"));
    // owner belongs to the first set; after MoreResults only the second set's names are found.
    EXPECT_THROW(stmt.ColByName("owner"), EODBCUsage);
    while (stmt.FetchNext()) {
    }
    // After the last set, MoreResults stays false when asked again.
    EXPECT_FALSE(stmt.MoreResults());
    EXPECT_FALSE(stmt.MoreResults());
}

TEST_F(OdbcStatement, NewTextClosesAnOpenResultSet) {
    auto zaloga = NewDatabase("Zaloga", {"create table t (n integer)", "insert into t values (1)",
                                         "insert into t values (2)", "insert into t values (3)"});
    THstmt stmt(zaloga.get());
    stmt.setSQL("select n from t order by n");
    stmt.Execute();
    ASSERT_TRUE(stmt.FetchNext());
    // Rows are still unread here; the new text must run in place of the open result set.
    stmt.setSQL("select count(*) from t");
    stmt.Execute();
    ASSERT_TRUE(stmt.FetchNext());
    EXPECT_EQ(stmt.ColAsInteger(1), 3);
    stmt.Close();
    // A statement that touches no row gives no data, and no rows to fetch.
    stmt.setSQL("delete from t where n > 10");
    stmt.Execute();
    EXPECT_FALSE(stmt.FetchNext());
}

TEST_F(OdbcStatement, OneHandleRunsTextAfterText) {
    auto vrste = NewDatabase(
        "Vrste", {"create table t (n integer, ime varchar(10))", "insert into t values (1, 'a')",
                  "insert into t values (2, 'b')", "insert into t values (3, 'c')"});
    THstmt stmt(vrste.get());
    // Two rows a fetch, so that the count of fetched rows shows whether the driver still
    // writes it after the handle has run other texts.
    stmt.RowSetSize = 2;
    struct Case {
        const char* sql;
        std::vector<SQLULEN> fetched; // rows of each fetch
        const char* first;            // column 1 of the first row
    };
    // At two rows a fetch, three rows give fetches of 2 and 1, two rows one fetch of 2, and one
    // row one fetch of 1.
    const Case cases[] = {
        {"select n, ime from t order by n", {2, 1}, "1"},
        {"select ime from t where n > 1 order by n", {2}, "b"},
        {"select count(*) from t", {1}, "3"},
        {"select ime, n from t order by n desc", {2, 1}, "c"},
    };
    SQLHSTMT handle = SQL_NULL_HSTMT;
    // The second round closes each result set itself before the next text closes it again.
    for (const bool closeFirst : {false, true}) {
        for (const Case& c : cases) {
            stmt.setSQL(c.sql);
            stmt.Execute();
            std::vector<SQLULEN> fetched;
            std::string first;
            while (stmt.FetchNext()) {
                // first is taken on the first fetch only.
                first = fetched.empty() ? stmt.ColAsString(1) : first;
                // RowsFetched is read after each fetch, so a count left from an earlier text would
                // show as a wrong number.
                fetched.push_back(stmt.RowsFetched());
            }
            EXPECT_EQ(fetched, c.fetched) << c.sql;
            EXPECT_EQ(first, c.first) << c.sql;
            // The first handle seen is kept, and every later text, in both rounds, must run on it.
            handle = handle == SQL_NULL_HSTMT ? stmt.Handle() : handle;
            EXPECT_EQ(stmt.Handle(), handle) << c.sql;
            if (closeFirst) {
                stmt.Close();
            }
        }
    }
}

TEST_F(OdbcStatement, WideTextReadWholeInUtf8) {
    auto db = Connection();
    Run(*db, {"create database Besedila"});
    auto besedila = Connection("Besedila");
    // 30 characters of two bytes each in a column of 30: the buffer must hold bytes, not
    // characters.
    std::string full;
    // Each "čšž" is 3 characters of 2 bytes in UTF-8, so ten of them make 30 characters and 60
    // bytes.
    for (int i = 0; i < 10; ++i) {
        full += "čšž";
    }
    // Longer than one chunk of BlobSize bytes, and of unknown size to the driver.
    std::string longText;
    // Every thousandth character, at i = 500, 1500, …, is a newline: 20 newlines and 19980 ž,
    // 39980 bytes in all.
    for (int i = 0; i < 20000; ++i) {
        longText += i % 1000 == 500 ? "\n" : "ž";
    }
    Run(*besedila, {"create table b (n integer, t varchar(30), dolgo text)",
                    "insert into b values (1, '" + full + "', '" + longText + "')",
                    "insert into b values (2, 'Žabe', null)"});
    EXPECT_EQ(Rows(*besedila, "select t from b order by n"),
              (std::vector<std::string>{full, "Žabe"}));
    THstmt stmt(besedila.get());
    stmt.setSQL("select dolgo, n from b order by n");
    stmt.Execute();
    ASSERT_TRUE(stmt.FetchNext());
    // The text column is flagged Long, so it is read in chunks.
    EXPECT_TRUE(stmt.Columns()[0].Long);
    const std::string read = stmt.ColAsString(1);
    // The position of the first differing byte is only for the failure message.
    const auto differ = std::mismatch(read.begin(), read.end(), longText.begin(), longText.end());
    EXPECT_TRUE(read == longText) << "read " << read.size() << " bytes of " << longText.size()
                                  << ", first difference at " << (differ.first - read.begin());
    EXPECT_EQ(stmt.ColAsInteger(2), 1);
    ASSERT_TRUE(stmt.FetchNext());
    // A NULL long column reads as an empty string.
    EXPECT_EQ(stmt.ColAsString(1), "");
    EXPECT_EQ(stmt.ColAsInteger(2), 2);
}

} // namespace
} // namespace obnovnik
