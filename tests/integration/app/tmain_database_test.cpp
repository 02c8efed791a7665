/*
 * Starts one SQL Server for the whole test program as a gtest global environment, writes three
 * ODBC data sources that point at it, and creates a Podjetje database holding one Paramsys row.
 * Each Installation test writes the settings for a program type and an alias, with the SQL
 * password encrypted under TMain's key. It then builds a TMain and checks what FormCreate, typing
 * or picking in the Vantor box, or DoBazovnik read from Paramsys into InstallationId,
 * RegisteredUser and DatabaseBuild. The tests rely on Site::SetUp having run before any of them.
 */
#include "app/stdproc.h"
#include "db/odbcstmt.h"
#include "fixtures/sqlserver_fixture.h"
#include "fixtures/sqlserver_statements.h"
#include "unit/app/tmain_harness.h"
#include "unit/app/upgrade_tools.h"

#include <gtest/gtest.h>

namespace obnovnik {
namespace {

using testing::TMainHarness;

// One stand-in for the whole program: the driver manager reads odbc.ini once per process, so
// the data sources that point at it are written once too.
class Site : public ::testing::Environment {
public:
    void SetUp() override {
        // The port is only known once the server runs, so the data source text is built after this
        // line.
        server = std::make_unique<SqlServerFixture>();
        const std::string port = std::to_string(server->Port());
        // Vantor and drugi use the SQL Server driver, spelled in different case, and Tuji uses
        // another driver; the list test expects the first two and not Tuji.
        SqlServerFixture::WriteDataSources(
            "[Vantor]\nDriver = SQL Server\nServer = 127.0.0.1\nPort = " + port +
            "\nDatabase = Podjetje\n\n[drugi]\nDriver = sql server\nServer = 127.0.0.1\nPort = " +
            port + "\nDatabase = master\n\n[Tuji]\nDriver = Nekaj drugega\n");
        // The database must exist before the Podjetje statements create and fill the table; its
        // row gives the SN-4711, user and 946 values the tests read back.
        Run("master", {"create database Podjetje"});
        Run("Podjetje", {"create table Paramsys (SerialNo varchar(20), RegUporabnik "
                         "varchar(40), BuildNo integer)",
                         "insert into Paramsys values ('SN-4711', 'Kovina d.o.o.', 946)"});
    }

    void Run(const std::string& database, const std::vector<std::string>& statements) const {
        RunStatements(*server, database, statements);
    }
    // Stops the server once, after every test has run.
    void TearDown() override { server.reset(); }

    static inline std::unique_ptr<SqlServerFixture> server;
};

// Registering at namespace scope hands the Site to gtest before main runs; the returned pointer is
// not used.
const auto* const site = ::testing::AddGlobalTestEnvironment(new Site);

class Installation : public ::testing::Test, protected TMainHarness {
protected:
    // The password defaults to the fixture's own, so passing another one makes the login fail.
    void Settings(const std::string& programType, const std::string& alias,
                  const std::string& password = SqlServerFixture::kPassword) {
        WriteSettings(FolderSettings(programType) + "\"AliasName\"=\"" + alias +
                      "\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\SQL]\n\"Password\"=\"" +
                      EncryptHex(password, TMain::kPasswordKey) + "\"\n");
    }
};

TEST_F(Installation, ReadAtAdministratorStart) {
    Settings("ADMIN", "Vantor");
    TMain main;
    main.FormCreate({});
    // The message is only built when the expectation fails, and then shown[0] exists.
    EXPECT_TRUE(boxes->shown.empty()) << boxes->shown[0].text;
    EXPECT_EQ(main.InstallationId, "SN-4711");
    EXPECT_EQ(main.RegisteredUser, "Kovina d.o.o.");
    EXPECT_EQ(main.DatabaseBuild, "946");
    // Reading the parameters leaves no open connection behind.
    EXPECT_FALSE(main.Database.Connected());
    EXPECT_EQ(main.Database.DataSource, "Vantor");
    EXPECT_TRUE(main.Database.Attributes.empty());
}

TEST_F(Installation, DataSourceListHoldsOnlySqlServerSources) {
    Settings("DELAVNICA", "Vantor");
    TMain main;
    main.FormCreate({});
    EXPECT_EQ(main.Vantor.Items(), (std::vector<std::string>{"drugi", "Vantor"}));
}

TEST_F(Installation, WrongLoginIsReportedAndKeepsTheParameters) {
    Settings("ADMIN", "Vantor", "napačno");
    TMain main;
    // A preset value shows that a failed login keeps the parameters read before.
    main.InstallationId = "prej";
    main.FormCreate({});
    EXPECT_EQ(main.InstallationId, "prej");
    const auto errors = boxes->Texts(MsgIcon::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Login failed"), std::string::npos) << errors[0];
    EXPECT_FALSE(main.Database.Connected());
}

TEST_F(Installation, WorkstationNeverLogsInAtStart) {
    // A wrong password still gives no box, because the DELAVNICA type does not log in at start.
    Settings("DELAVNICA", "Vantor", "napačno");
    TMain main;
    main.FormCreate({});
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_EQ(main.InstallationId, "");
}

TEST_F(Installation, EveryTypedChangeTriesTheDataSource) {
    Settings("ADMIN", "Tuji");
    TMain main;
    main.FormCreate({});
    boxes->shown.clear();
    std::string typed;
    for (char c : std::string("Vantor")) {
        typed += c;
        ASSERT_TRUE(main.UserEdited("Vantor", typed));
    }
    // Six edits: the five partial names V to Vanto match no data source and give one error box
    // each; the sixth, Vantor, reads the row.
    EXPECT_EQ(boxes->Texts(MsgIcon::Error).size(), 5u);
    EXPECT_EQ(main.InstallationId, "SN-4711");
    // Picking from the list reads too.
    main.InstallationId.clear();
    // Index 1 is Vantor in the list drugi, Vantor.
    ASSERT_TRUE(main.UserSelected("Vantor", 1));
    EXPECT_EQ(main.InstallationId, "SN-4711");
}

// The upgraded database's parameters replace what start-up read.
TEST_F(Installation, DatabaseUpgradeReadsTheParametersAgain) {
    Settings("ADMIN", "Vantor");
    TMain main;
    main.FormCreate({});
    const std::string updates = main.fPotDoTempa.Text();
    testing::WriteBuildDescription(updates, "947", "947 ");
    testing::WriteUpgradeTool(updates, "Bazovnik.EXE", "Bazovnik.LOG", "OK\r\n", 0,
                              Dir().path().string());
    // An old build and a cleared identifier show that DoBazovnik reads them again: the build
    // becomes 946 from Paramsys, not the 947 of the description.
    main.DatabaseBuild = "900";
    main.InstallationId.clear();

    EXPECT_TRUE(main.DoBazovnik());
    EXPECT_TRUE(boxes->shown.empty()) << boxes->shown[0].text;
    EXPECT_TRUE(main.DatabaseTouched);
    EXPECT_EQ(main.DatabaseBuild, "946");
    EXPECT_EQ(main.InstallationId, "SN-4711");
    EXPECT_EQ(main.mLog.Lines().back(), "Konec: Nadgradnja podatkovne baze (947)");
}

} // namespace
} // namespace obnovnik
