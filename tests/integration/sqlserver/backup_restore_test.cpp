// BACKUP DATABASE and RESTORE DATABASE: copies, messages, and refusals that keep the old data.
#include "checked_standin.h"
#include "fixtures/sqlite_exec.h"
#include "odbc_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace obnovnik {
namespace {

class BackupRestoreTest : public ::testing::Test {
protected:
    BackupRestoreTest() {
        standin.MakeDatabase("Suite", "create table t(a integer); insert into t values (1), (2);");
        master.Open(standin.ConnectionString("master"));
    }
    std::string Backup() const { return backups / "Suite.bak"; }
    std::vector<std::string> Rows() const {
        // Reads the database file directly, not through the server, so it shows what is stored on
        // disk.
        return SqliteRows(standin.Data() / "Suite.db", "select a from t order by a");
    }
    // Runs the statement; the return code and the native numbers of its messages.
    std::pair<SQLRETURN, std::vector<SQLINTEGER>> Run(const std::string& sql) {
        OdbcStatement statement(master);
        SQLRETURN rc = statement.Execute(sql);
        std::vector<SQLINTEGER> numbers;
        // Only the diagnostics of the first result are taken; the loop below then drains any
        // further results.
        for (const auto& diag : statement.Diagnostics()) {
            numbers.push_back(diag.native);
        }
        while (SQL_SUCCEEDED(statement.MoreResults())) {
        }
        return {rc, numbers};
    }

    TempDir backups;
    // Its folder Skupno is the share \\Streznik\Varnost of another machine.
    CheckedStandin standin{{"--share", "\\\\Streznik\\Varnost=" + backups / "Skupno"}};
    // Opened in the fixture's constructor body, after standin has been constructed.
    OdbcConnection master;
};

TEST_F(BackupRestoreTest, BackupWritesAConsistentCopyAndReportsItsPages) {
    OdbcStatement statement(master);
    // The backup reports its progress as messages rather than rows, so success comes with info.
    ASSERT_EQ(statement.Execute("BACKUP DATABASE [Suite] TO DISK='" + Backup() + "'"),
              SQL_SUCCESS_WITH_INFO);
    const auto diags = statement.Diagnostics();
    ASSERT_EQ(diags.size(), 2u) << DescribeDiags(diags);
    EXPECT_EQ(diags[0].state, "01000");
    EXPECT_EQ(diags[0].native, 4035);
    EXPECT_EQ(diags[0].text, "[FreeTDS][SQL Server]Processed 1 pages for database 'Suite', file "
                             "'Suite' on file 1.");
    EXPECT_EQ(diags[1].native, 3014);
    // Only the start of the text is compared; the text goes on after "pages in ".
    EXPECT_EQ(diags[1].text.rfind("[FreeTDS][SQL Server]BACKUP DATABASE successfully processed 1 "
                                  "pages in ",
                                  0),
              0u);
    EXPECT_EQ(statement.Columns(), 0);
    EXPECT_EQ(statement.MoreResults(), SQL_NO_DATA);
    // The backup file is itself a SQLite database holding the same rows.
    EXPECT_EQ(SqliteRows(Backup(), "select a from t order by a"),
              (std::vector<std::string>{"1", "2"}));
}

TEST_F(BackupRestoreTest, RestoreBringsTheBackupBack) {
    ASSERT_EQ(Run("BACKUP DATABASE [Suite] TO DISK='" + Backup() + "'").first,
              SQL_SUCCESS_WITH_INFO);
    // The data is changed behind the server's back, so the restore has something to undo.
    SqliteExec(standin.Data() / "Suite.db", "delete from t; insert into t values (9);");
    const auto [rc, numbers] = Run("RESTORE DATABASE [Suite] FROM DISK='" + Backup() + "'");
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(numbers, (std::vector<SQLINTEGER>{4035, 3014}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1", "2"}));
    // The restored database serves new sessions.
    OdbcConnection suite;
    // A new connection after the restore must see the restored rows.
    suite.Open(standin.ConnectionString("Suite"));
    EXPECT_EQ(QueryRows(suite, "select count(*) from t"), std::vector<std::string>{"2"});
}

TEST_F(BackupRestoreTest, FailuresGiveSqlServerErrorsAndKeepTheOldDatabase) {
    ASSERT_EQ(Run("BACKUP DATABASE [Suite] TO DISK='" + Backup() + "'").first,
              SQL_SUCCESS_WITH_INFO);
    // A file that is not a backup and an empty file, for the restore refusals below.
    std::ofstream(backups / "damaged.bak") << "not a backup at all";
    std::ofstream(backups / "empty.bak");
    OdbcConnection user;
    // While this session uses Suite, the restore case below is refused with 3101.
    user.Open(standin.ConnectionString("Suite"));
    struct Case {
        std::string sql;
        std::vector<SQLINTEGER> numbers;
    };
    // The refusals are: a folder that does not exist, a database that does not exist, a restore
    // while `user` is connected, a live data file as the target, and a bare relative name.
    const Case cases[] = {
        {"BACKUP DATABASE [Suite] TO DISK='" + backups / "missing/x.bak" + "'", {3201, 3013}},
        {"BACKUP DATABASE [Nobena] TO DISK='" + backups / "x.bak" + "'", {911, 3013}},
        {"RESTORE DATABASE [Suite] FROM DISK='" + Backup() + "'", {3101, 3013}},
        // A backup over a live database file would lose the writes of its sessions.
        {"BACKUP DATABASE [Suite] TO DISK='" + standin.Data() / "master.db" + "'", {3201, 3013}},
        {"BACKUP DATABASE [Suite] TO DISK='Suite.db'", {3201, 3013}},
    };
    for (const Case& c : cases) {
        const auto [rc, numbers] = Run(c.sql);
        EXPECT_EQ(rc, SQL_ERROR) << c.sql;
        EXPECT_EQ(numbers, c.numbers) << c.sql;
    }
    // The session is closed so the restores below fail only because of their files, not because
    // Suite is in use.
    user.Disconnect();
    // Row 3 is not in the backup, so any restore that did happen would show only 1 and 2.
    SqliteExec(standin.Data() / "Suite.db", "insert into t values (3);");
    const Case restores[] = {
        {"RESTORE DATABASE [Suite] FROM DISK='" + backups / "none.bak" + "'", {3201, 3013}},
        {"RESTORE DATABASE [Suite] FROM DISK='" + backups / "damaged.bak" + "'", {3241, 3013}},
        {"RESTORE DATABASE [Suite] FROM DISK='" + backups / "empty.bak" + "'", {3241, 3013}},
    };
    for (const Case& c : restores) {
        const auto [rc, numbers] = Run(c.sql);
        EXPECT_EQ(rc, SQL_ERROR) << c.sql;
        EXPECT_EQ(numbers, c.numbers) << c.sql;
        // Every failed restore must keep all three rows.
        EXPECT_EQ(Rows(), (std::vector<std::string>{"1", "2", "3"})) << c.sql;
    }
    OdbcStatement missing(master);
    ASSERT_EQ(
        missing.Execute("BACKUP DATABASE [Suite] TO DISK='" + backups / "missing/x.bak" + "'"),
        SQL_ERROR);
    // The full message names the device as it was given, followed by the operating system error
    // text.
    EXPECT_EQ(missing.Diagnostics().at(0).text,
              "[FreeTDS][SQL Server]Cannot open backup device '" + backups / "missing/x.bak" +
                  "'. Operating system error 3(The system cannot find the path specified.).");
}

TEST_F(BackupRestoreTest, UncDevicesReachOnlyTheMappedShares) {
    // The Dnevno folder inside the mapped share must exist before a backup can go into it.
    std::filesystem::create_directories(backups.path() / "Skupno/Dnevno");
    const auto [rc, numbers] =
        Run("BACKUP DATABASE [Suite] TO DISK='\\\\streznik\\VARNOST\\Dnevno\\Suite.bak'");
    ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(numbers, (std::vector<SQLINTEGER>{4035, 3014}));
    EXPECT_EQ(SqliteRows(backups / "Skupno/Dnevno/Suite.bak", "select a from t order by a"),
              (std::vector<std::string>{"1", "2"}));
    SqliteExec(standin.Data() / "Suite.db", "delete from t;");
    const auto restored =
        Run("RESTORE DATABASE [Suite] FROM DISK='\\\\Streznik\\Varnost\\Dnevno\\Suite.bak'");
    EXPECT_EQ(restored.first, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1", "2"}));

    struct Case {
        std::string sql;
        std::string device;
        std::string osError;
    };
    // Another host, another share, a host without a share, and paths with .. (one of them after a
    // forward slash) must all fail with 3201.
    const Case cases[] = {
        {"BACKUP", "\\\\Drugi\\Varnost\\x.bak", "53(The network path was not found.)"},
        {"RESTORE", "\\\\Drugi\\Varnost\\Dnevno\\Suite.bak", "53(The network path was not found.)"},
        {"BACKUP", "\\\\Streznik\\Drugo\\x.bak", "67(The network name cannot be found.)"},
        {"BACKUP", "\\\\Streznik", "53(The network path was not found.)"},
        // Never out of the shared folder.
        {"BACKUP", "\\\\Streznik\\Varnost\\..\\x.bak",
         "123(The filename, directory name, or volume label syntax is incorrect.)"},
        {"RESTORE", "\\\\Streznik\\Varnost\\Dnevno/../../x.bak",
         "123(The filename, directory name, or volume label syntax is incorrect.)"},
    };
    // x.bak starts empty; its size afterwards shows that no refused BACKUP wrote to it.
    std::ofstream(backups / "x.bak") << "";
    for (const Case& c : cases) {
        const std::string sql = c.sql + " DATABASE [Suite] " + (c.sql == "BACKUP" ? "TO" : "FROM") +
                                " DISK='" + c.device + "'";
        OdbcStatement statement(master);
        EXPECT_EQ(statement.Execute(sql), SQL_ERROR) << sql;
        const auto diags = statement.Diagnostics();
        ASSERT_EQ(diags.size(), 2u) << sql << DescribeDiags(diags);
        EXPECT_EQ(diags[0].native, 3201) << sql;
        EXPECT_EQ(diags[0].text, "[FreeTDS][SQL Server]Cannot open backup device '" + c.device +
                                     "'. Operating system error " + c.osError + ".");
        EXPECT_EQ(diags[1].native, 3013) << sql;
    }
    EXPECT_EQ(std::filesystem::file_size(backups / "x.bak"), 0u);
    // The rows are still 1 and 2, so no refused RESTORE replaced the data.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1", "2"}));
}

// FreeTDS's disconnect only closes the socket, and the program asks sp_who or restores right
// after it: the closed session must already be gone then.
TEST_F(BackupRestoreTest, AClosedSessionIsGoneAtOnce) {
    ASSERT_EQ(Run("BACKUP DATABASE [Suite] TO DISK='" + Backup() + "'").first,
              SQL_SUCCESS_WITH_INFO);
    // Each check tells what the closed session still did; nothing when it was gone.
    struct Case {
        const char* label;
        std::function<std::string()> check;
    };
    const Case cases[] = {
        {"sp_who",
         [&] {
             const auto rows = QueryRows(master, "exec sp_who");
             const bool listed = std::any_of(rows.begin(), rows.end(), [](const auto& row) {
                 // A row naming the WSID odhod means the closed session is still listed.
                 return row.find("|odhod ") != std::string::npos;
             });
             return std::string(listed ? "still listed" : "");
         }},
        {"RESTORE",
         [&] {
             const auto [rc, numbers] =
                 Run("RESTORE DATABASE [Suite] FROM DISK='" + Backup() + "'");
             // A session still open on Suite would make the restore fail; the first native number
             // of that failure is reported.
             const bool restored =
                 rc == SQL_SUCCESS_WITH_INFO && numbers == std::vector<SQLINTEGER>{4035, 3014};
             return restored ? std::string()
                             : "failed with " + std::to_string(numbers.empty() ? 0 : numbers[0]);
         }},
    };
    for (const Case& c : cases) {
        // Twenty rounds give slow cleanup many chances to show; the first failure of a check ends
        // its rounds.
        for (int round = 0; round < 20; ++round) {
            OdbcConnection leaving;
            // Each round opens and closes a new session named odhod through WSID.
            leaving.Open(standin.ConnectionString("Suite", "WSID=odhod;"));
            leaving.Disconnect();
            const std::string left = c.check();
            if (!left.empty()) {
                ADD_FAILURE() << c.label << ", round " << round << ": " << left;
                break;
            }
        }
    }
}

// The restore is issued from a session whose own database is Suite, and the refusal carries 3102,
// not the 3101 seen when another session uses Suite.
TEST_F(BackupRestoreTest, RestoreOfTheSessionsOwnDatabaseIsRefused) {
    OdbcConnection suite;
    suite.Open(standin.ConnectionString("Suite"));
    ASSERT_EQ(Run("BACKUP DATABASE [Suite] TO DISK='" + Backup() + "'").first,
              SQL_SUCCESS_WITH_INFO);
    OdbcStatement statement(suite);
    ASSERT_EQ(statement.Execute("RESTORE DATABASE [Suite] FROM DISK='" + Backup() + "'"),
              SQL_ERROR);
    EXPECT_EQ(statement.Diagnostics().at(0).native, 3102);
}

} // namespace
} // namespace obnovnik
