/*
 * A global test environment that sets up the servers, the share and the databases that every
 * backup test uses, plus BackupTest helpers for settings, the company table and folder files.
 * SetUp creates the share and mount-table directories first, because both servers are started with
 * the share's path and the program finds the share through the mount table. It then starts a local
 * server named after this host and a remote one named ODDALJENI, and seeds their databases. Tests
 * reach the servers through the static local, remote and share members. Run and Rows change and
 * read the databases.
 */
#include "backup_site.h"

#include "db/localtable.h"
#include "fixtures/sqlserver_statements.h"

#include <fstream>
#include <iterator>

namespace obnovnik::testing {

namespace {

// Registering during static initialisation makes gtest own the environment and run its SetUp once
// before any test and TearDown after all of them.
const auto* const site = ::testing::AddGlobalTestEnvironment(new BackupSite);

std::vector<std::string> ShareArguments() {
    // Passed to both servers, so that for a server the UNC root \\filesrv\kopije stands for the
    // temporary share directory.
    return {"--share", "\\\\filesrv\\kopije=" + BackupSite::share->path().string()};
}

} // namespace

void BackupSite::SetUp() {
    share = std::make_unique<TempDir>();
    mounts = std::make_unique<TempDir>();
    // The mount table lists the share as a cifs mount at the same directory. The variable,
    // overwritten if set, points the program at this file, which is how the workstation side
    // reaches the share.
    std::ofstream(*mounts / "mounts") << "proc /proc proc rw 0 0\n//FILESRV/Kopije "
                                      << share->path().string() << " cifs rw 0 0\n";
    ::setenv("OBNOVNIK_MOUNTS", (*mounts / "mounts").c_str(), 1);
    auto localArgs = ShareArguments();
    localArgs.insert(localArgs.end(), {"--server-name", HostName()});
    // The local server takes this host's name and the remote one ODDALJENI; the ConnectTo aliases
    // in Settings lead to each by these names.
    local = std::make_unique<SqlServerFixture>(localArgs);
    auto remoteArgs = ShareArguments();
    remoteArgs.insert(remoteArgs.end(), {"--server-name", "ODDALJENI"});
    remote = std::make_unique<SqlServerFixture>(remoteArgs);
    SqlServerFixture::WriteDataSources(
        "[Vantor]\nDriver = SQL Server\nServer = 127.0.0.1\nPort = " +
        std::to_string(local->Port()) + "\nDatabase = Vantor\n");
    // Every local database gets one Artikli row named 'Vijak', which the restore tests compare
    // against.
    for (const char* database : {"Vantor", "Kovina", "Les"}) {
        Run(*local, "master", {std::string("create database ") + database});
        Run(*local, database,
            {"create table Artikli (Sifra integer, Naziv varchar(40))",
             "insert into Artikli values (1, 'Vijak')"});
    }
    // Only Vantor gets the Paramsys table.
    Run(*local, "Vantor",
        {"create table Paramsys (SerialNo varchar(20), RegUporabnik varchar(40), BuildNo "
         "integer)",
         "insert into Paramsys values ('SN-4711', 'Kovina d.o.o.', 946)"});
    Run(*remote, "master", {"create database Skladisce"});
    // The remote database's single row is 'Matica', so a restore of it is told apart from the
    // local ones.
    Run(*remote, "Skladisce",
        {"create table Artikli (Sifra integer, Naziv varchar(40))",
         "insert into Artikli values (1, 'Matica')"});
}

void BackupSite::TearDown() {
    // Only the servers are stopped here; the share and mount directories are not released in this
    // method.
    local.reset();
    remote.reset();
}

void BackupSite::Run(const SqlServerFixture& server, const std::string& database,
                     const std::vector<std::string>& statements) {
    RunStatements(server, database, statements);
}

std::vector<std::string> BackupSite::Rows(const SqlServerFixture& server,
                                          const std::string& database, const std::string& sql) {
    // Reads the database's SQLite file in the server's data folder directly, without going through
    // the server.
    return SqliteRows(server.Data() / (database + ".db"), sql);
}

void BackupTest::Settings(const std::string& upgrade) const {
    // The upgrade text comes right after AliasName. The password is stored hex-encoded with
    // TMain::kPasswordKey. The ConnectTo aliases map this host's name and "(local)" to the local
    // server and ODDALJENI to the remote one.
    WriteSettings(
        FolderSettings("ADMIN") + "\"AliasName\"=\"Vantor\"\n" + upgrade + "\n" +
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\SQL]\n\"Password\"=\"" +
        EncryptHex(SqlServerFixture::kPassword, TMain::kPasswordKey) + "\"\n\n" +
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo]\n\"" +
        HostName() + "\"=\"DBMSSOCN,127.0.0.1," + std::to_string(BackupSite::local->Port()) +
        "\"\n\"(local)\"=\"DBMSSOCN,127.0.0.1," + std::to_string(BackupSite::local->Port()) +
        "\"\n\"ODDALJENI\"=\"DBMSSOCN,127.0.0.1," + std::to_string(BackupSite::remote->Port()) +
        "\"\n");
}

std::string BackupTest::CompanyTable(const std::vector<std::vector<std::string>>& rows) const {
    TLocalTable table;
    table.TableName = Folder("podjetja") + "/Podjetje.db";
    // Three string fields of 30 characters; each row given must have three values, in this order.
    table.CreateTable({{"Podjetje", TFieldType::String, 30},
                       {"ServerName", TFieldType::String, 30},
                       {"DatabaseName", TFieldType::String, 30}});
    table.Open();
    for (const auto& row : rows) {
        table.Append();
        table.SetFieldString("Podjetje", row[0]);
        table.SetFieldString("ServerName", row[1]);
        table.SetFieldString("DatabaseName", row[2]);
        table.Post();
    }
    table.Close();
    // The returned path is what callers put into the PotDoPodjetij setting.
    return table.TableName;
}

void BackupTest::WriteFile(const std::string& folder, const std::string& name,
                           const std::string& content) const {
    std::ofstream(Folder(folder) + "/" + name, std::ios::binary) << content;
}

std::string BackupTest::ReadFile(const std::string& folder, const std::string& name) const {
    std::ifstream in(Folder(folder) + "/" + name, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void BackupTest::Start(TMain& main) const {
    main.FormCreate({});
    // The message is only evaluated when the check fails, so front() is only reached when a box
    // was shown. Clearing the log leaves only the test's own lines.
    EXPECT_TRUE(boxes->shown.empty()) << boxes->shown.front().text;
    main.mLog.Clear();
}

} // namespace obnovnik::testing
