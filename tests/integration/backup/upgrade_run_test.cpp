/*
 * Drives the upgrade window end to end against a local test database and against program files
 * written into the programi and novosti folders. The first test lets the database tool change a
 * row and then fail. It checks the order of the log: backup, program upgrade, database upgrade,
 * then the restore of programs and news before the database, with the old program bytes and the
 * old row back at the end. The second test runs the dry run over three Build.TXT cases and
 * compares every file and the row before and after, so any write fails it. Both tests untick the
 * download before running.
 */
#include "backup_site.h"

#include "fixtures/elf_writer.h"
#include "unit/app/upgrade_tools.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace obnovnik::testing {
namespace {

using Lines = std::vector<std::string>;

// Reads the first Naziv of Artikli in the Vantor database. An empty result gives an empty string,
// so a comparison with a name fails instead of reading past the end.
std::string Naziv() {
    const auto rows = BackupSite::Rows(*BackupSite::local, "Vantor", "select Naziv from Artikli");
    return rows.empty() ? "" : rows.front();
}

// A program of this machine with a build, and a tag at its end that tells the copies apart.
std::string Program(uint16_t build, const std::string& tag) {
    fixtures::ElfSpec elf;
    elf.version = FileVersionNumbers{1, 0, 0, build};
    // The build becomes the fourth number of the ELF file's version.
    const auto bytes = fixtures::BuildElf(elf).bytes;
    // The tag follows the image, so two programs with the same build still differ byte for byte.
    // For example, Program(946, "stari") and Program(946, "novi") compare unequal.
    return std::string(bytes.begin(), bytes.end()) + tag;
}

// The database tool changes the database before it reports its failure, as a tool that stops
// half-way does; the real step runs it.
class HalfUpgradingMain : public TMain {
public:
    bool DoBazovnik() override {
        // The row is changed before the real step runs, so the database differs from the backup
        // whatever the step then reports. The test expects the restore to bring back 'Vijak'.
        BackupSite::Run(*BackupSite::local, "Vantor", {"update Artikli set Naziv = 'Nadgrajen'"});
        return TMain::DoBazovnik();
    }
};

class UpgradeRunOnSite : public BackupTest {};

TEST_F(UpgradeRunOnSite, FailedDatabaseUpgradeRestoresProgramsThenTheDatabase) {
    Settings();
    // The row's value before the run, which the restore must bring back.
    BackupSite::Run(*BackupSite::local, "Vantor", {"update Artikli set Naziv = 'Vijak'"});
    WriteFile("programi", "Vantor.exe", Program(946, "stari"));
    WriteFile("novosti", "Vantor.exe", Program(947, "novi"));
    // The download list offers Vantor.exe at build 947 over the installed 946, so the program step
    // logs the change 946->947.
    WriteFile("novosti", "dlProgramiObnovnik.txt", "Vantor;Vantor.exe;947\r\n");
    const std::string updates = Folder("novosti");
    // The check value matches the build here. The dry-run cases below show that a mismatch stops
    // the database step.
    WriteBuildDescription(updates, "947", "947 ");
    // The tool's log holds a single INFO line. The expected log below shows that line reported as
    // the database step's error.
    WriteUpgradeTool(updates, "Bazovnik.EXE", "Bazovnik.LOG", "INFO Baza delno nadgrajena\r\n", 0,
                     Dir().path().string());

    HalfUpgradingMain main;
    Start(main);
    main.OwnBuild = "1";
    // The download has its own tests against the maker's servers.
    main.cbDownloadFTP.setChecked(false);
    // The expected log has both the save steps and both the upgrade steps, so all four boxes must
    // be ticked when the window starts.
    ASSERT_TRUE(main.cbShraniPrograme.Checked() && main.cbShraniPodatke.Checked() &&
                main.cbNadgradiPrograme.Checked() && main.cbNadgradiPodatke.Checked());
    ASSERT_TRUE(main.UserClicked("bDelaj"));

    // The overall end line comes before either restore. Programs and news are loaded and reported
    // in their own block before the database backup is loaded.
    EXPECT_EQ(main.mLog.Lines(),
              (Lines{"Začetek: Nadgradnja (1)",
                     "Začetek: Shranjevanje varnostne kopije",
                     "Programi: OK",
                     "Novosti: OK",
                     "Podatki: OK 'Vantor'",
                     "Konec: Shranjevanje varnostne kopije",
                     "Začetek: Nadgradnja programov",
                     "Nova verzija: Vantor (946->947)",
                     "Konec: Nadgradnja programov",
                     "Začetek: Nadgradnja podatkovne baze",
                     "Napaka: 'Bazovnik.exe: 'Baza delno nadgrajena''",
                     "Konec: Nadgradnja podatkovne baze (947)",
                     "Konec: Nadgradnja ni bila uspešna",
                     "Začetek: Nalaganje varnostne kopije",
                     "Programi: OK",
                     "Novosti: OK",
                     "Konec: Nalaganje varnostne kopije",
                     "Obvestilo: Vzpostavljeno je stanje programov in novosti pred nadgradnjo.",
                     "Začetek: Nalaganje varnostne kopije",
                     "Podatki: OK 'Vantor'",
                     "Konec: Nalaganje varnostne kopije",
                     "Obvestilo: Vzpostavljeno je stanje podatkov pred nadgradnjo."}));
    // The installed program is the old copy byte for byte, tag included.
    EXPECT_EQ(ReadFile("programi", "Vantor.exe"), Program(946, "stari"));
    EXPECT_EQ(Naziv(), "Vijak");
    EXPECT_EQ(main.lStatus.Caption(), "Konec");
    // The save boxes stay ticked after a failed run.
    EXPECT_TRUE(main.cbShraniPrograme.Checked());
    EXPECT_TRUE(main.cbShraniPodatke.Checked());
    // No message box may appear; if one did, the text of the first is printed.
    EXPECT_TRUE(boxes->shown.empty()) << boxes->shown.front().text;
}

// Every file under the test's folder with its bytes.
std::map<std::string, std::string> FilesUnder(const std::string& top) {
    std::map<std::string, std::string> files;
    // Maps each regular file's path to its bytes, through all subfolders. Directories are left
    // out, so only file contents and names are compared.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        if (entry.is_regular_file()) {
            files[entry.path().string()] = ReadBytes(entry.path().string());
        }
    }
    return files;
}

// Without the download, the dry run reads the update folder's list and Build.TXT as the run
// would, and touches no file and no row, whatever it finds.
TEST_F(UpgradeRunOnSite, DryRunReadsTheUpdateFolderAndChangesNothing) {
    // Each case gives the build and check value written to Build.TXT, whether DoDryRun succeeds,
    // and the database line the log must hold.
    struct Case {
        const char* what;
        std::string build;
        std::string checkedBuild;
        bool ok;
        std::string databaseLine;
    };
    // Only the check value that differs from the build makes the dry run fail. The same build
    // still succeeds, but it reports that the database step would not run.
    const Case cases[] = {
        {"newer build", "947", "947 ", true,
         "Obvestilo: Nadgradnja podatkovne baze bi tekla (946->947)."},
        {"same build", "946", "946 ", true,
         "Obvestilo: Nadgradnja podatkovne baze ne bi tekla, ker ni novejše verzije (946->946)."},
        {"wrong check value", "947", "948 ", false,
         "Napaka: 'Nadgradnja ni možna, ker Build.txt ni pravilna.'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings();
        BackupSite::Run(*BackupSite::local, "Vantor", {"update Artikli set Naziv = 'Vijak'"});
        WriteFile("programi", "Vantor.exe", Program(946, "stari"));
        // Orodja is installed at 950 and offered at 949, so it is the program skipped as not
        // newer.
        WriteFile("programi", "Orodja.exe", Program(950, "stari"));
        WriteFile("novosti", "Vantor.exe", Program(947, "novi"));
        WriteFile("novosti", "Orodja.exe", Program(949, "starejsi"));
        WriteFile("novosti", "dlProgramiObnovnik.txt",
                  "Vantor;Vantor.exe;947\r\nOrodja;Orodja.exe;949\r\n");
        const std::string updates = Folder("novosti");
        WriteBuildDescription(updates, c.build, c.checkedBuild);
        WriteUpgradeTool(updates, "Bazovnik.EXE", "Bazovnik.LOG", "OK\r\n", 0,
                         Dir().path().string());
        Folder("backup");

        TMain main;
        main.DryRun = true;
        Start(main);
        // After the start, which writes the settings as every start does.
        const auto files = FilesUnder(Dir().path().string());
        main.OwnBuild = "1";
        main.cbDownloadFTP.setChecked(false);
        // DoDryRun is false only in the wrong-check-value case.
        EXPECT_EQ(main.DoDryRun(), c.ok);

        const Lines lines = main.mLog.Lines();
        // Eight lines are expected: the first two are not checked, then come the backup target,
        // the size estimate, and four fixed lines.
        ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
        // The backup file names carry the run's DateStamp, so the expected line is built from it
        // rather than from a fixed date.
        const std::string date = main.DateStamp;
        EXPECT_EQ(lines[2], "Obvestilo: Varnostna kopija bi bila shranjena v mapo '" +
                                Folder("backup") + "': BKP" + date + "Programi.ZIP, BKP" + date +
                                "Novosti.ZIP, BKP" + date + "Podatki.ZIP, Bkp" + date + ".txt.");
        // The size estimate depends on the files on disk, so only its start is compared.
        EXPECT_TRUE(lines[3].starts_with("Obvestilo: Varnostna kopija bi potrebovala do "))
            << lines[3];
        EXPECT_EQ(Lines(lines.begin() + 4, lines.end()),
                  (Lines{"Obvestilo: Program bi bil nadgrajen: Vantor (946->947)",
                         "Obvestilo: Program ne bi bil nadgrajen, ker ni novejši: Orodja "
                         "(950->949)",
                         c.databaseLine,
                         c.ok ? "Konec: Preizkus nadgradnje: ovir ni"
                              : "Konec: Preizkus nadgradnje: nadgradnja bi se ustavila"}));
        // Same paths and same bytes as the snapshot taken after Start.
        EXPECT_EQ(FilesUnder(Dir().path().string()), files);
        EXPECT_EQ(Naziv(), "Vijak");
        // NewBuild stays "0" even when Build.TXT offers 947.
        EXPECT_EQ(main.NewBuild, "0");
    }
}

} // namespace
} // namespace obnovnik::testing
