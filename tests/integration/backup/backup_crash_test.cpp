#include "backup_site.h"

#include "app/backup_record.h"
#include "integration/app/program_runs.h"
#include "zip/mhzip.h"
#include "zip/zip_members.h"

#include <QProcess>

#include <chrono>
#include <filesystem>
#include <thread>

namespace obnovnik::testing {
namespace {

// The server's backup file of the database while the program packs it.
bool BackupFileAppears(const std::string& folder, const std::string& exceptName) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("BkpVantor", 0) == 0 && name.size() > 4 &&
                name.substr(name.size() - 4) == ".bak" && name != exceptName) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool ArchiveTests(const std::string& archive) {
    TMhZip zip;
    zip.ZipFile = archive;
    zip.FileSpec = "*.*";
    zip.setAction(kZipActionTest);
    return zip.Status == kZipOk;
}

class BackupCrash : public BackupTest {};

// Killed while it packs a database's backup, the program leaves the day's earlier archives and
// record lines whole, and the next backup and restore succeed.
TEST_F(BackupCrash, AKillInTheMiddleOfADatabaseBackupLosesNothing) {
    Settings();
    // Large enough that packing it takes a moment to catch.
    SqliteExec(BackupSite::local->Data() / "Vantor.db",
               "create table Velika (Podatki blob); insert into Velika select randomblob(1000000) "
               "from (with recursive n(i) as (select 1 union all select i + 1 from n where i < "
               "40) select i from n)");
    std::string day;
    {
        TMain main;
        Start(main);
        ASSERT_TRUE(main.DoBackup("BKP"));
        day = main.DateStamp;
    }
    const std::string backups = Folder("backup");
    const std::string data = backups + "/BKP" + day + "Podatki.ZIP";
    const std::string record = backups + "/Bkp" + day + ".txt";
    const auto membersBefore = ZipMemberNames(data);
    ASSERT_EQ(membersBefore.size(), 1u);
    ASSERT_EQ(ReadBackupRecords(record).size(), 1u);

    QProcess program;
    program.start(QString::fromStdString(BuildProgram("obnovnik")), {"--headless", "/B"});
    ASSERT_TRUE(BackupFileAppears(backups, membersBefore[0]));
    program.kill();
    ASSERT_TRUE(program.waitForFinished(20000));

    EXPECT_EQ(ZipMemberNames(data), membersBefore);
    EXPECT_TRUE(ArchiveTests(data));
    EXPECT_TRUE(ArchiveTests(backups + "/BKP" + day + "Programi.ZIP"));
    EXPECT_EQ(ReadBackupRecords(record).size(), 1u);

    const auto environment = QProcessEnvironment::systemEnvironment();
    auto run = RunProgram(BuildProgram("obnovnik"), {"--headless", "/B"}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(ZipMemberNames(data).size(), 2u);
    EXPECT_EQ(ReadBackupRecords(record).size(), 2u);
    run = RunProgram(BuildProgram("obnovnik"), {"--headless", "/R"}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

} // namespace
} // namespace obnovnik::testing
