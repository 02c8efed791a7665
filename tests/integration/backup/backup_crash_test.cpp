#include "backup_site.h"

#include "app/backup_record.h"
#include "integration/app/program_runs.h"
#include "small_disk.h"
#include "zip/mhzip.h"
#include "zip/zip_members.h"

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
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

    NextSecond(); // so the killed backup's file has a name of its own
    QProcess program;
    program.start(QString::fromStdString(BuildProgram("obnovnik")), {"--headless", "/B"});
    const bool appeared = BackupFileAppears(backups, membersBefore[0]);
    program.kill();
    ASSERT_TRUE(program.waitForFinished(20000));
    ASSERT_TRUE(appeared) << program.readAllStandardOutput().toStdString()
                          << program.readAllStandardError().toStdString();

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

// The disk fills while the database backup is packed: the day's earlier archives and record
// lines stay whole, nothing half-written is left, and the log says how much space there is.
TEST_F(BackupCrash, ADiskThatFillsUpLeavesTheEarlierBackupsWhole) {
    // Without the check beforehand, which would refuse this backup at once.
    Settings("\"BackupSpaceCheck\"=dword:00000000\n");
    const std::string backups = Folder("polno");
    SmallDisk disk(backups, "24m");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    }
    TMain main;
    Start(main);
    main.fPotZaBackup.setText(backups);
    ASSERT_TRUE(main.DoBackup("BKP"));
    const std::string data = backups + "/BKP" + main.DateStamp + "Podatki.ZIP";
    const std::string record = backups + "/Bkp" + main.DateStamp + ".txt";
    const auto members = ZipMemberNames(data);
    const std::string recordBefore = ReadFile("polno", "Bkp" + main.DateStamp + ".txt");

    // The server's backup file still fits; its copy in the archive does not.
    SqliteExec(BackupSite::local->Data() / "Vantor.db",
               "create table Velika (Podatki blob); insert into Velika select randomblob(1000000) "
               "from (with recursive n(i) as (select 1 union all select i + 1 from n where i < "
               "14) select i from n)");
    main.cbShraniPrograme.setChecked(false);
    main.mLog.Clear();
    EXPECT_FALSE(main.DoBackup("BKP"));
    const auto& lines = main.mLog.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Obvestilo: V mapi za varnostne kopije '" +
                                                      backups + "' je prostih \\d+ MB\\.")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex("Podatki napaka: \\(Vantor\\)->'(15|50) varnostna kopija podatkov: "
                             "Podatki\\.ZIP'")))
        << lines[2];
    EXPECT_EQ(ZipMemberNames(data), members);
    EXPECT_TRUE(ArchiveTests(data));
    EXPECT_EQ(ReadFile("polno", "Bkp" + main.DateStamp + ".txt"), recordBefore);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(backups)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    const std::string day = main.DateStamp;
    EXPECT_EQ(left,
              (std::vector<std::string>{"BKP" + day + "Novosti.ZIP", "BKP" + day + "Podatki.ZIP",
                                        "BKP" + day + "Programi.ZIP", "Bkp" + day + ".txt",
                                        "Bkp" + day + ".txt.lock"}));
}

} // namespace
} // namespace obnovnik::testing
