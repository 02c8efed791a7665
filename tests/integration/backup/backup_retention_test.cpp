#include "backup_site.h"

#include "integration/app/program_runs.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace obnovnik::testing {
namespace {

using Names = std::vector<std::string>;

// The stamp of the day `days` before today.
std::string DaysAgo(int days) {
    const std::string today = LocalTimeStamp().substr(0, 8);
    const std::chrono::year_month_day date{
        std::chrono::year(std::stoi(today.substr(0, 4))),
        std::chrono::month(static_cast<unsigned>(std::stoi(today.substr(4, 2)))),
        std::chrono::day(static_cast<unsigned>(std::stoi(today.substr(6, 2))))};
    const std::chrono::year_month_day then{std::chrono::sys_days(date) - std::chrono::days(days)};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(then.year()),
                  static_cast<unsigned>(then.month()), static_cast<unsigned>(then.day()));
    return text;
}

class BackupRetention : public BackupTest {
protected:
    // A whole set of that day, as a backup leaves it.
    void OldSet(int days) const {
        const std::string day = DaysAgo(days);
        for (const std::string& name : {"BKP" + day + "Programi.ZIP", "BKP" + day + "Novosti.ZIP",
                                        "BKP" + day + "Podatki.ZIP", "Bkp" + day + ".txt"}) {
            WriteFile("backup", name, "stara kopija");
        }
    }
    Names BackupFolder() const {
        Names names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder("backup"))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static Names Set(int days) {
        const std::string day = DaysAgo(days);
        return {"BKP" + day + "Novosti.ZIP", "BKP" + day + "Podatki.ZIP",
                "BKP" + day + "Programi.ZIP", "Bkp" + day + ".txt"};
    }
};

// After a good backup the sets older than the days kept go, each logged; the others, files that
// belong to no set among them, stay. A failed backup deletes nothing.
TEST_F(BackupRetention, AGoodBackupDeletesTheSetsOlderThanTheDaysKept) {
    WriteFile("programi", "Vantor.exe", "program");
    for (int days : {1, 2, 3, 40}) {
        OldSet(days);
    }
    // The site's own files in the backup folder are no set's.
    WriteFile("backup", "BkpVantor-rocno.bak", "ostanek");
    WriteFile("backup", "opomba.txt", "moja");
    const Names before = BackupFolder();

    // A backup that fails keeps everything.
    Settings("\"BackupKeepDays\"=dword:00000002\n\"AliasName\"=\"NiTakega\"\n");
    auto run = RunProgram(BuildProgram("obnovnik"), {"--headless", "/B"},
                          QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    for (const std::string& name : before) {
        EXPECT_TRUE(std::filesystem::exists(Folder("backup") + "/" + name)) << name;
    }
    EXPECT_EQ(run.out.find("Obvestilo: Izbrisana"), std::string::npos) << run.out;

    Settings("\"BackupKeepDays\"=dword:00000002\n");
    run = RunProgram(BuildProgram("obnovnik"), {"--headless", "/B"},
                     QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The record file's lock stays beside today's record.
    Names expected = {"BkpVantor-rocno.bak", "opomba.txt",
                      "Bkp" + DaysAgo(0) + ".txt.lock"};
    for (int days : {0, 1, 2}) {
        const Names set = Set(days);
        expected.insert(expected.end(), set.begin(), set.end());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(BackupFolder(), expected);
    for (int days : {3, 40}) {
        for (const std::string& name : Set(days)) {
            EXPECT_NE(run.out.find("Obvestilo: Izbrisana stara varnostna kopija '" + name + "'.\n"),
                      std::string::npos)
                << name << "\n"
                << run.out;
        }
    }
    // They come after the backup and before its end line.
    EXPECT_LT(run.out.find("Podatki: OK 'Vantor'"), run.out.find("Obvestilo: Izbrisana"));
    EXPECT_LT(run.out.find("Obvestilo: Izbrisana"),
              run.out.find("Konec: Shranjevanje varnostne kopije"));
}

// Without the setting every set stays, as before.
TEST_F(BackupRetention, WithoutTheSettingEverySetStays) {
    Settings();
    OldSet(400);
    const auto run = RunProgram(BuildProgram("obnovnik"), {"--headless", "/B"},
                                QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const Names old = Set(400);
    for (const std::string& name : old) {
        EXPECT_TRUE(std::filesystem::exists(Folder("backup") + "/" + name)) << name;
    }
}

} // namespace
} // namespace obnovnik::testing
