// Logging in through unixODBC and FreeTDS: the forms of the server and port, and refusals.
#include "checked_standin.h"
#include "odbc_client.h"

#include <gtest/gtest.h>

namespace obnovnik {
namespace {

// One login attempt and the outcome the test expects. When succeeds is true, native and text are
// ignored.
struct ConnectCase {
    const char* label;
    // {port} stands for the stand-in's port.
    const char* connection;
    bool succeeds;
    // The first diagnostic of a refusal: native number and text.
    SQLINTEGER native;
    const char* text;
};

std::string WithPort(std::string text, uint16_t port) {
    const std::string mark = "{port}";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
        text.replace(at, mark.size(), std::to_string(port));
    }
    return text;
}

// Lets gtest name a failing case by its label instead of dumping its bytes.
void PrintTo(const ConnectCase& c, std::ostream* out) {
    *out << c.label;
}

class ConnectTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectTest, LogsInOrIsRefusedAsSqlServerDoes) {
    CheckedStandin standin;
    standin.MakeDatabase("Suite", "create table t(x int)");
    // The data source file is written with this server's port before connecting, so the DataSource
    // case can resolve DSN=StandIn.
    SqlServerFixture::WriteDataSources(WithPort("[StandIn]\n"
                                                "Driver = SQL Server\n"
                                                "Server = 127.0.0.1\n"
                                                "Port = {port}\n"
                                                "Database = master\n",
                                                standin.Port()));
    const ConnectCase& c = GetParam();
    OdbcConnection connection;
    // Connect returns the driver's code instead of throwing, so refusals can be checked.
    const SQLRETURN rc = connection.Connect(WithPort(c.connection, standin.Port()));
    const auto diags = connection.Diagnostics();
    if (c.succeeds) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << DescribeDiags(diags);
        // A successful login must reach a working session. The test expects the name STANDIN and
        // spid 51 for this first session.
        EXPECT_EQ(QueryRows(connection, "select @@servername,@@spid"),
                  std::vector<std::string>{"STANDIN|51"});
        return;
    }
    ASSERT_EQ(rc, SQL_ERROR);
    ASSERT_FALSE(diags.empty());
    EXPECT_EQ(diags[0].native, c.native) << DescribeDiags(diags);
    // The driver puts its own tags in front of the server's message, so only the part after them
    // comes from the case.
    EXPECT_EQ(diags[0].text, std::string("[FreeTDS][SQL Server]") + c.text);
}

// WrongPassword differs from the real password only in the case of one letter, and NameInOtherCase
// changes the case of the user and the database, so passwords must compare case-sensitively and
// names must not. An unknown database gets the same 18456 refusal as a bad login. The lambda names
// each instance after its label.
INSTANTIATE_TEST_SUITE_P(
    Forms, ConnectTest,
    ::testing::Values(
        ConnectCase{
            "HostComma",
            "DRIVER={SQL Server};SERVER=127.0.0.1,{port};UID=sa;PWD=Geslo-1;DATABASE=master;", true,
            0, ""},
        ConnectCase{
            "PortKeyword",
            "UID=sa;PWD=Geslo-1;DRIVER=SQL Server;SERVER=127.0.0.1;PORT={port};DATABASE=Suite;",
            true, 0, ""},
        ConnectCase{"DataSource", "DSN=StandIn;UID=sa;PWD=Geslo-1;", true, 0, ""},
        ConnectCase{
            "NameInOtherCase",
            "DRIVER={SQL Server};SERVER=127.0.0.1,{port};UID=SA;PWD=Geslo-1;DATABASE=SUITE;", true,
            0, ""},
        ConnectCase{"WrongPassword",
                    "DRIVER={SQL Server};SERVER=127.0.0.1,{port};UID=sa;PWD=geslo-1;", false, 18456,
                    "Login failed for user 'sa'."},
        ConnectCase{"UnknownUser",
                    "DRIVER={SQL Server};SERVER=127.0.0.1,{port};UID=janez;PWD=Geslo-1;", false,
                    18456, "Login failed for user 'janez'."},
        ConnectCase{
            "UnknownDatabase",
            "DRIVER={SQL Server};SERVER=127.0.0.1,{port};UID=sa;PWD=Geslo-1;DATABASE=Nobena;",
            false, 18456, "Login failed for user 'sa'."}),
    [](const auto& p) { return std::string(p.param.label); });

} // namespace
} // namespace obnovnik

namespace obnovnik {
namespace {

// The server's name and the sa password come from the command line.
TEST(ServerOptionsTest, NameAndPasswordFromTheCommandLine) {
    // The arguments go to the server's command line and set its name and sa password.
    CheckedStandin standin({"--server-name", "DRUGI", "--sa-password", "Drugo-2"});
    const std::string server = "DRIVER={SQL Server};SERVER=" + standin.Server() + ";UID=sa;PWD=";
    OdbcConnection connection;
    connection.Open(server + "Drugo-2;");
    EXPECT_EQ(QueryRows(connection, "select @@servername"), std::vector<std::string>{"DRUGI"});
    OdbcConnection refused;
    // The fixture's usual password must now be refused.
    EXPECT_EQ(refused.Connect(server + SqlServerFixture::kPassword + ";"), SQL_ERROR);
}

// TDSVER makes FreeTDS log in with an older TDS: 7.0 sends no PRELOGIN, 7.0 and 7.1 have a
// shorter LOGIN7 and are answered with 7.4, which FreeTDS then speaks.
TEST(OlderTdsTest, OlderProtocolVersionsAreServed) {
    CheckedStandin standin;
    for (const char* version : {"7.0", "7.1", "7.2", "7.3"}) {
        SCOPED_TRACE(version);
        struct Restore {
            // Unsets TDSVER when each iteration ends, even when Open throws, so later connections
            // in the process use the driver's default version.
            ~Restore() { ::unsetenv("TDSVER"); }
        } restore;
        ::setenv("TDSVER", version, 1);
        OdbcConnection connection;
        connection.Open(standin.ConnectionString("master"));
        // The non-ASCII literal checks that Unicode text comes back intact under each protocol
        // version.
        EXPECT_EQ(QueryRows(connection, "select DB_NAME(), N'čšž'"),
                  std::vector<std::string>{"master|čšž"});
    }
}

} // namespace
} // namespace obnovnik
