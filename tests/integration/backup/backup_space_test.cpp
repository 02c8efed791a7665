/*
 * Checks that a headless backup run (`/B`) refuses at once when the backup folder's file system is
 * too small, and goes ahead when there is room. Each test puts a table Prostor of incompressible
 * data into database Vantor on the local server and drops it afterwards. A SmallDisk mounted over
 * the backup folder sets the free space. The program runs as a separate process, and its printed
 * output, exit code and the folder's contents are checked.
 */
#include "backup_site.h"

#include "integration/app/program_runs.h"
#include "small_disk.h"

#include <filesystem>
#include <regex>

namespace obnovnik::testing {
namespace {

class BackupSpace : public BackupTest {
protected:
    void SetUp() override {
        Settings();
        WriteFile("programi", "Vantor.exe", "program");
        // Data that does not compress, so the database's backup is as big as it says.
        BackupSite::Run(*BackupSite::local, "Vantor",
                        {"create table Prostor (Podatki blob)",
                         "insert into Prostor values (randomblob(1500000))",
                         "insert into Prostor values (randomblob(1500000))"});
    }
    void TearDown() override {
        // Dropping the table leaves the Vantor database as it was for the other tests that share
        // the local server.
        BackupSite::Run(*BackupSite::local, "Vantor", {"drop table Prostor"});
    }

    // Lists file names only, so the test can check that the refused run left nothing behind.
    std::vector<std::string> BackupFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder("backup"))) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

// A backup that cannot fit is refused before anything is written, naming both figures; one
// that fits with room to spare is not.
TEST_F(BackupSpace, ABackupThatCannotFitIsRefusedAtOnce) {
    // The database file's size on disk, used to size the second disk at about twice the data plus
    // 8 MB of slack.
    const auto used = std::filesystem::file_size(BackupSite::local->Data() / "Vantor.db");
    {
        SmallDisk disk(Folder("backup"), "2m");
        if (!disk.Mounted()) {
            // Mounting a tmpfs needs root, so without it the whole test is skipped rather than
            // failed.
            GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
        }
        const auto run = RunProgram(BuildProgram("obnovnik"), {"--headless", "/B"},
                                    QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        std::smatch figures;
        const std::regex refusal(
            "Napaka: 'Za varnostno kopijo bo potrebnih do (\\d+) MB, v mapi za varnostne kopije '" +
            Folder("backup") + "' pa je prostih le (\\d+) MB\\.'\n");
        // The regex captures the MB needed as group 1 and the MB free as group 2, with the folder
        // path spliced into the pattern.
        ASSERT_TRUE(std::regex_search(run.out, figures, refusal)) << run.out;
        EXPECT_GE(std::stoull(figures[1]), 6u); // two copies of the data at least
        EXPECT_LE(std::stoull(figures[2]), 2u);
        EXPECT_EQ(run.out.find("Programi: OK"), std::string::npos) << run.out;
        // An empty folder shows the refusal came before any archive was started.
        EXPECT_TRUE(BackupFolder().empty());
    }
    {
        // For example, a used size of 3,000,000 bytes gives 2 * 3000000 / 1024 = 5859, plus 8192,
        // which is a "14051k" disk of about 13.7 MB.
        SmallDisk disk(Folder("backup"), std::to_string(2 * used / 1024 + 8192) + "k");
        const auto run = RunProgram(BuildProgram("obnovnik"), {"--headless", "/B"},
                                    QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Podatki: OK 'Vantor'"), std::string::npos) << run.out;
    }
}

} // namespace
} // namespace obnovnik::testing
