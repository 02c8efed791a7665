/*
 * Checks how connection settings become the string handed to the ODBC driver. THdbc builds DSN,
 * UID, PWD and DRIVER parts followed by its attributes, and decides between a connection string
 * and a plain data-source connect. DriverConnectionString then rewrites the SERVER entry using
 * client aliases from the registry export named by OBNOVNIK_REGISTRY and data sources read from
 * odbc.ini. The test data sources are set up once per process, while each parameterised case
 * writes a fresh alias file first.
 */
#include "../scoped_env.h"
#include "../temp_dir.h"
#include "db/odbcconnectstring.h"
#include "db/odbcdbc.h"
#include "db/odbcerrors.h"
#include "db/odbcserver_resolve.h"
#include "db/odbcstmt.h"

#include <gtest/gtest.h>

#include <fstream>

namespace obnovnik {
namespace {

// Parts come in the order DSN, UID, PWD, DRIVER, then the attributes, and each one ends in ';'.
TEST(OdbcConnectString, ServerLevelStringOfTheProgram) {
    THdbc db;
    db.Driver = "SQL Server";
    db.UserName = "sa";
    db.Password = "tolmivar";
    db.Attributes = {"SERVER=STREZNIK", "DATABASE=master"};
    EXPECT_TRUE(db.UsesConnectionString());
    EXPECT_EQ(db.ConnectionString(),
              "UID=sa;PWD=tolmivar;DRIVER=SQL Server;SERVER=STREZNIK;DATABASE=master;");
    db.DataSource = "Vantor";
    EXPECT_EQ(db.ConnectionString(), "DSN=Vantor;UID=sa;PWD=tolmivar;DRIVER=SQL Server;"
                                     "SERVER=STREZNIK;DATABASE=master;");
}

// A data source and a user alone use a plain connect. A completing prompt mode, or any attribute,
// switches to a connection string.
TEST(OdbcConnectString, DataSourceAloneGoesThroughSqlConnect) {
    THdbc db;
    db.DataSource = "Vantor";
    db.UserName = "sa";
    EXPECT_FALSE(db.UsesConnectionString());
    db.InfoPrompt = SQL_DRIVER_COMPLETE;
    EXPECT_TRUE(db.UsesConnectionString());
    db.InfoPrompt = SQL_DRIVER_NOPROMPT;
    db.Attributes = {"DATABASE=Podjetje"};
    EXPECT_TRUE(db.UsesConnectionString());
}

// Empty properties add no part at all, not even a bare "DSN=;".
TEST(OdbcConnectString, EmptyPropertiesLeaveNoParts) {
    EXPECT_EQ(BuildConnectionString("", "", "", "", {}), "");
    EXPECT_EQ(BuildConnectionString("", "", "", "SQL Server", {"A=1"}), "DRIVER=SQL Server;A=1;");
}

// Executing without a connection must raise a usage error that names the statement by its Name.
TEST(OdbcConnectString, StatementWithoutConnectionIsAUsageError) {
    THstmt stmt;
    stmt.Name = "HstmtParam";
    stmt.setSQL("select 1");
    try {
        stmt.Execute();
        FAIL() << "no error";
    } catch (const EODBCUsage& e) {
        EXPECT_STREQ(e.what(), "Property Hdbc of HstmtParam not set.");
    }
}

// What the driver gets for what the program built, with and without client aliases.
struct ResolveCase {
    const char* given;
    const char* expected;
};

// Data sources of their own, once per process: the driver manager keeps what it read.
void UseTestDataSources() {
    // The directory is static, so the paths put in the environment stay valid until the process
    // ends. The lambda runs only on the first call.
    static TempDir odbc;
    static const bool written = [] {
        std::ofstream(odbc / "odbcinst.ini") << "";
        // Vantor has its own port and extra settings. Vejica gives its port after a comma and has
        // values containing ';'.
        std::ofstream(odbc / "odbc.ini") << "[Vantor]\nDriver = SQL Server\nServer = 127.0.0.1\n"
                                            "Port = 14330\nDatabase = Vantor\n"
                                            "TDS_Version = 7.4\n\n[Vejica]\n"
                                            "Driver = SQL Server\nServer = baza,2500\n"
                                            "Description = Podjetja; vsa\n"
                                            "Language = us;english\n";
        ::setenv("ODBCSYSINI", odbc.path().c_str(), 1);
        ::setenv("ODBCINI", (odbc / "odbc.ini").c_str(), 1);
        return true;
    }();
    (void)written;
}

class OdbcServerResolve : public ::testing::TestWithParam<ResolveCase> {
protected:
    // Each case gets its own alias file with three TCP entries and one named-pipe entry.
    void SetUp() override {
        UseTestDataSources();
        std::ofstream(dir_ / "registry.reg")
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\MSSQLServer\\Client\\"
               "ConnectTo]\r\n"
               "\"Streznik\"=\"DBMSSOCN,10.0.0.7,1500\"\r\n"
               "\"BrezVrat\"=\"DBMSSOCN,baza.podjetje.si\"\r\n"
               "\"Lokalni\"=\"DBMSSOCN,(local),1600\"\r\n"
               "\"Cev\"=\"DBNMPNTW,\\\\\\\\cev\\\\pipe\\\\sql\\\\query\"\r\n";
    }
    TempDir dir_;
    // Declared after dir_, so the folder exists when this member's initializer builds the file
    // path from it.
    ScopedEnv registry_{"OBNOVNIK_REGISTRY", (dir_ / "registry.reg").c_str()};
};

TEST_P(OdbcServerResolve, DriverString) {
    EXPECT_EQ(DriverConnectionString(GetParam().given), GetParam().expected);
}

// A bare server gets port 1433, while "(local)" and "." become 127.0.0.1. ClientCharset=UTF-8 is
// appended unless the caller gave one. Every part ends in ';', even where the input lacked one,
// and a data-source value holding ';' is wrapped in braces when copied in.
INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcServerResolve,
    ::testing::Values(
        // A bare name gets the default port; the alias key is found through WOW6432Node and
        // in any letter case.
        ResolveCase{"UID=sa;DRIVER=SQL Server;SERVER=baza;DATABASE=master;",
                    "UID=sa;DRIVER=SQL Server;SERVER=baza,1433;DATABASE=master;"
                    "ClientCharset=UTF-8;"},
        ResolveCase{"DRIVER=SQL Server;SERVER=STREZNIK;", "DRIVER=SQL Server;SERVER=10.0.0.7,1500;"
                                                          "ClientCharset=UTF-8;"},
        ResolveCase{"DRIVER=SQL Server;SERVER=BrezVrat;",
                    "DRIVER=SQL Server;SERVER=baza.podjetje.si,1433;ClientCharset=UTF-8;"},
        ResolveCase{"DRIVER=SQL Server;SERVER=Lokalni;",
                    "DRIVER=SQL Server;SERVER=127.0.0.1,1600;ClientCharset=UTF-8;"},
        // Only TCP aliases exist here; a named-pipe alias leaves the name alone.
        ResolveCase{"DRIVER=SQL Server;SERVER=Cev;",
                    "DRIVER=SQL Server;SERVER=Cev,1433;ClientCharset=UTF-8;"},
        ResolveCase{"DRIVER=SQL Server;SERVER=(LOCAL);",
                    "DRIVER=SQL Server;SERVER=127.0.0.1,1433;ClientCharset=UTF-8;"},
        ResolveCase{"DRIVER=SQL Server;SERVER=.;",
                    "DRIVER=SQL Server;SERVER=127.0.0.1,1433;ClientCharset=UTF-8;"},
        ResolveCase{"DRIVER=SQL Server;SERVER=.\\SQLEXPRESS;",
                    "DRIVER=SQL Server;SERVER=127.0.0.1\\SQLEXPRESS;ClientCharset=UTF-8;"},
        // An explicit port, an instance or a PORT= entry is the user's choice.
        ResolveCase{"DRIVER=SQL Server;SERVER=baza,2000;",
                    "DRIVER=SQL Server;SERVER=baza,2000;ClientCharset=UTF-8;"},
        ResolveCase{"DRIVER=SQL Server;SERVER=baza\\INST;",
                    "DRIVER=SQL Server;SERVER=baza\\INST;ClientCharset=UTF-8;"},
        ResolveCase{"DRIVER=SQL Server;SERVER=baza;PORT=2001;",
                    "DRIVER=SQL Server;SERVER=baza;PORT=2001;ClientCharset=UTF-8;"},
        // A data source alone keeps its own server and port. SERVER= beside it replaces the
        // data source's server: its other settings stand in place of DSN=, and a SERVER=
        // naming the data source's own server takes its port.
        ResolveCase{"DSN=Vantor;UID=sa;", "DSN=Vantor;UID=sa;ClientCharset=UTF-8;"},
        ResolveCase{"DSN=Vantor;UID=sa;DRIVER=SQL Server;SERVER=baza;DATABASE=master;",
                    "TDS_Version=7.4;UID=sa;DRIVER=SQL Server;SERVER=baza,1433;DATABASE=master;"
                    "ClientCharset=UTF-8;"},
        ResolveCase{"DSN=Vantor;SERVER=127.0.0.1;",
                    "Driver=SQL Server;Database=Vantor;TDS_Version=7.4;SERVER=127.0.0.1,14330;"
                    "ClientCharset=UTF-8;"},
        ResolveCase{"UID=sa;DSN=vantor;DRIVER=SQL Server;SERVER=(local);DATABASE=P",
                    "UID=sa;TDS_Version=7.4;DRIVER=SQL Server;SERVER=127.0.0.1,14330;DATABASE=P;"
                    "ClientCharset=UTF-8;"},
        ResolveCase{"DSN=Vantor;DRIVER=SQL Server;SERVER=.;DATABASE=P;",
                    "TDS_Version=7.4;DRIVER=SQL Server;SERVER=127.0.0.1,14330;DATABASE=P;"
                    "ClientCharset=UTF-8;"},
        ResolveCase{"DSN=Vantor;DRIVER=SQL Server;SERVER=Streznik;DATABASE=P;",
                    "TDS_Version=7.4;DRIVER=SQL Server;SERVER=10.0.0.7,1500;DATABASE=P;"
                    "ClientCharset=UTF-8;"},
        ResolveCase{"DSN=Vantor;DRIVER=SQL Server;SERVER=Lokalni;DATABASE=P;",
                    "TDS_Version=7.4;DRIVER=SQL Server;SERVER=127.0.0.1,1600;DATABASE=P;"
                    "ClientCharset=UTF-8;"},
        ResolveCase{"DSN=Vejica;SERVER=BAZA;",
                    "Driver=SQL Server;Language={us;english};SERVER=BAZA,2500;"
                    "ClientCharset=UTF-8;"},
        ResolveCase{"DSN=Vejica;DRIVER=SQL Server;SERVER=baza;PORT=2001;",
                    "Language={us;english};DRIVER=SQL Server;SERVER=baza;PORT=2001;"
                    "ClientCharset=UTF-8;"},
        // An unknown data source stays, for the driver manager to report.
        ResolveCase{"DSN=Neznan;SERVER=baza;", "DSN=Neznan;SERVER=baza,1433;ClientCharset=UTF-8;"},
        // The keyword in any letter case; a braced value may hold ';'; the caller's own
        // character set stays.
        ResolveCase{"driver={SQL Server};Server=baza;PWD={a;b}",
                    "driver={SQL Server};Server=baza,1433;PWD={a;b};ClientCharset=UTF-8;"},
        ResolveCase{"DRIVER=SQL Server;SERVER=baza,1;ClientCharset=ISO-8859-2;",
                    "DRIVER=SQL Server;SERVER=baza,1;ClientCharset=ISO-8859-2;"}));

// A settings file that does not exist is not an error; the name only gets the default port.
TEST(OdbcServerResolveFile, MissingSettingsFileMeansNoAliases) {
    TempDir dir;
    ScopedEnv registry("OBNOVNIK_REGISTRY", (dir / "missing.reg").c_str());
    EXPECT_EQ(ResolveServerName("Streznik", false), "Streznik,1433");
}

// A file that exists but is not a registry export raises instead of being ignored.
TEST(OdbcServerResolveFile, MalformedSettingsFileIsReported) {
    TempDir dir;
    std::ofstream(dir / "bad.reg") << "this is not a registry export\n";
    ScopedEnv registry("OBNOVNIK_REGISTRY", (dir / "bad.reg").c_str());
    EXPECT_THROW(ResolveServerName("Streznik", false), Exception);
}

} // namespace
} // namespace obnovnik
