/*
 * Integration tests that drive TMain's backup and restore against the global BackupSite servers,
 * through the same calls its buttons and switches use. Each test builds a TMain and calls Start.
 * It sets the program and data boxes, runs DoBackup with a prefix ("BKP" or "PP") and/or
 * DoRestore, then checks the log lines, the day's archives and record file, file modes and the
 * Artikli.Naziv value read straight from the server's data file. SetNaziv before a step and Naziv
 * after it show whether a restore brought data back, since each database starts with one row named
 * 'Vijak'. CompanySite adds a company table whose rows reach the local server under two names and
 * the remote one through the share.
 */
#include "backup_site.h"

#include "app/backup_record.h"
#include "db/odbcstmt.h"
#include "fixtures/elf_writer.h"
#include "fixtures/pe_writer.h"
#include "sqlserver/raw_tds_client.h"
#include "zip/zip_members.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace obnovnik::testing {
namespace {

using Lines = std::vector<std::string>;

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type,
// so a regular file written 0640 compares equal to 0640u. A failed stat gives 0, so a missing file
// fails the comparison instead of reading garbage.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Reads the server's SQLite file directly rather than through the server; with the single seeded
// row, front() is that row's name, and no rows gives an empty string.
std::string Naziv(const std::string& database = "Vantor") {
    const auto rows = BackupSite::Rows(*BackupSite::local, database, "select Naziv from Artikli");
    return rows.empty() ? "" : rows.front();
}

// Updates every row of Artikli, so a later Naziv() shows whether a restore put back the archived
// value.
void SetNaziv(const std::string& naziv, const std::string& database = "Vantor") {
    BackupSite::Run(*BackupSite::local, database, {"update Artikli set Naziv = '" + naziv + "'"});
}

// Fixture for the single-database site, with the default settings and the program and update
// folders already filled.
class Backup : public BackupTest {
protected:
    // The seeded contents are what a restore must bring back after a test overwrites them, e.g.
    // Vantor.exe goes back from "novi program" to "stari program".
    void SetUp() override {
        Settings();
        WriteFile("programi", "Vantor.exe", "stari program");
        WriteFile("programi", "Pomoc.dll", "knjiznica");
        WriteFile("novosti", "Vantor_947.zip", "arhiv");
        WriteFile("novosti", "Obnovnik_20261212.log", "dnevnik");
    }
    std::string Backups(const std::string& name) const { return Folder("backup") + "/" + name; }
    // Puts the date stamp in place of the first '*', e.g. "BKP*Podatki.ZIP" becomes the backup
    // folder plus "BKP" + DateStamp + "Podatki.ZIP". Every pattern passed in contains one '*'.
    std::string Day(const TMain& main, const std::string& name) const {
        return Backups(name.substr(0, name.find('*')) + main.DateStamp +
                       name.substr(name.find('*') + 1));
    }
};

TEST_F(Backup, ABackupAndARestoreBringBackProgramsUpdatesAndData) {
    TMain main;
    Start(main);
    Lines status;
    Lines progress;
    // The steps' own texts; the archive control's progress comes between them.
    main.Controls().AddListener([&](TControl& control, TChange) {
        const std::string& text = main.lStatus.Caption();
        if (&control == &main.lStatus) {
            (text.ends_with("%.") ? progress : status).push_back(text);
        }
    });
    EXPECT_TRUE(main.DoBackup("BKP"));
    EXPECT_EQ(status, (Lines{"Priprava podatkov...", "Shranjevanje podatkov..."}));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(progress.front().starts_with("Pak.datoteke: ")) << progress.front();
    ASSERT_EQ(main.mLog.Lines(),
              (Lines{"Začetek: Shranjevanje varnostne kopije", "Programi: OK", "Novosti: OK",
                     "Podatki: OK 'Vantor'", "Konec: Shranjevanje varnostne kopije"}));
    // A finished backup leaves the database connection closed.
    EXPECT_FALSE(main.Database.Connected());
    for (const char* name :
         {"BKP*Programi.ZIP", "BKP*Novosti.ZIP", "BKP*Podatki.ZIP", "Bkp*.txt"}) {
        // All four of the day's files, the three archives and the record, are written with mode
        // 0640.
        EXPECT_EQ(ModeOf(Day(main, name)), 0640u) << name;
    }
    EXPECT_EQ(ZipMemberNames(Day(main, "BKP*Novosti.ZIP")), Lines{"Vantor_947.zip"});
    const auto records = ReadBackupRecords(Day(main, "Bkp*.txt"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Server, HostName());
    EXPECT_EQ(records[0].Database, "Vantor");
    // The server's backup file is named after the database with a fourteen-digit stamp beginning
    // "20", and it lies in the backup folder.
    EXPECT_TRUE(
        std::regex_match(records[0].BackupFile, std::regex(Backups("BkpVantor20\\d{12}\\.bak"))))
        << records[0].BackupFile;
    // For a server on this machine, the path the workstation uses and the path the server wrote
    // are the same.
    EXPECT_EQ(records[0].LocalPath, records[0].BackupFile);
    // The .bak is removed once it is packed, so it exists only as a member of the Podatki archive.
    EXPECT_FALSE(std::filesystem::exists(records[0].BackupFile)); // only in the archive
    // The member is stored under its name relative to the backup folder: cutting off Backups("")
    // drops the folder and its '/'.
    EXPECT_EQ(ZipMemberNames(Day(main, "BKP*Podatki.ZIP")),
              Lines{records[0].BackupFile.substr(Backups("").size())});

    // Data, program and update file are all changed, so each of the three parts of the restore is
    // checked separately.
    SetNaziv("Spremenjen");
    WriteFile("programi", "Vantor.exe", "novi program");
    WriteFile("novosti", "Vantor_947.zip", "drug arhiv");
    main.mLog.Clear();
    status.clear();
    ASSERT_TRUE(main.DoRestore());
    EXPECT_EQ(main.mLog.Lines(),
              (Lines{"Začetek: Nalaganje varnostne kopije", "Programi: OK", "Novosti: OK",
                     "Podatki: OK 'Vantor'", "Konec: Nalaganje varnostne kopije"}));
    // The final empty caption shows that the restore clears the status label when it ends.
    EXPECT_EQ(status, (Lines{"Nalaganje programov...", "Nalaganje novosti...",
                             "Priprava Podatkov...", "Nalaganje podatkov...", ""}));
    EXPECT_EQ(Naziv(), "Vijak");
    EXPECT_EQ(ReadFile("programi", "Vantor.exe"), "stari program");
    EXPECT_EQ(ReadFile("novosti", "Vantor_947.zip"), "arhiv");
    // The .bak unpacked for the restore is deleted again afterwards.
    EXPECT_FALSE(std::filesystem::exists(records[0].LocalPath));
    EXPECT_FALSE(main.Database.Connected());
    EXPECT_EQ(main.lStatus.Caption(), "");
}

// With both boxes cleared, the backup still succeeds with only its start and end lines, while the
// restore reports failure without an error line; no file is created.
TEST_F(Backup, NothingSelected) {
    TMain main;
    Start(main);
    main.cbShraniPrograme.setChecked(false);
    main.cbShraniPodatke.setChecked(false);
    EXPECT_TRUE(main.DoBackup("BKP"));
    EXPECT_FALSE(main.DoRestore());
    EXPECT_EQ(
        main.mLog.Lines(),
        (Lines{"Začetek: Shranjevanje varnostne kopije", "Konec: Shranjevanje varnostne kopije",
               "Začetek: Nalaganje varnostne kopije", "Konec: Nalaganje varnostne kopije"}));
    EXPECT_TRUE(std::filesystem::is_empty(Folder("backup")));
}

// A trailing '/' is removed from the folder before use and the shortened text is written back to
// the field, so no record path contains "//".
TEST_F(Backup, TheTrailingSeparatorOfTheFolderIsDroppedAndStoredBack) {
    TMain main;
    Start(main);
    main.cbShraniPrograme.setChecked(false);
    main.fPotZaBackup.setText(Folder("backup") + "/");
    ASSERT_TRUE(main.DoBackup("BKP"));
    EXPECT_EQ(main.fPotZaBackup.Text(), Folder("backup"));
    const auto records = ReadBackupRecords(Day(main, "Bkp*.txt"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].BackupFile.find("//"), std::string::npos) << records[0].BackupFile;
}

// Two backups of one day share the archive and the record file; each database comes back from
// its newest line, and a support backup's line (its file is in the "PP" archive) is passed over.
TEST_F(Backup, TheRestoreTakesTheNewestLineWhoseFileIsInTheDaysArchive) {
    TMain main;
    Start(main);
    main.cbShraniPrograme.setChecked(false);
    // With the program box cleared, only the data part runs; both BKP backups go into one archive,
    // which holds two members.
    ASSERT_TRUE(main.DoBackup("BKP"));
    SetNaziv("Druga");
    NextSecond();
    ASSERT_TRUE(main.DoBackup("BKP"));
    SetNaziv("Podpora");
    NextSecond();
    // The support backup gets its own "PP" archive but writes its line into the same Bkp record
    // file, giving three lines.
    ASSERT_TRUE(main.DoBackup("PP"));
    EXPECT_EQ(ZipMemberNames(Day(main, "BKP*Podatki.ZIP")).size(), 2u);
    EXPECT_EQ(ZipMemberNames(Day(main, "PP*Podatki.ZIP")).size(), 1u);
    ASSERT_EQ(ReadBackupRecords(Day(main, "Bkp*.txt")).size(), 3u);

    SetNaziv("Pokvarjeno");
    main.mLog.Clear();
    ASSERT_TRUE(main.DoRestore());
    // "Druga" was the value at the second BKP backup. The newer "Podpora" line is skipped because
    // its file is not in the BKP archive.
    EXPECT_EQ(Naziv(), "Druga");
    EXPECT_EQ(main.mLog.Lines(),
              (Lines{"Začetek: Nalaganje varnostne kopije", "Podatki: OK 'Vantor'",
                     "Konec: Nalaganje varnostne kopije"}));
}

TEST_F(Backup, WithoutARecordLineTheRestoreChangesNothing) {
    TMain main;
    Start(main);
    main.cbShraniPrograme.setChecked(false);
    SetNaziv("Podpora");
    // The only record line belongs to a PP backup, so the restore has no usable line.
    ASSERT_TRUE(main.DoBackup("PP"));
    SetNaziv("Ostane");
    main.mLog.Clear();
    EXPECT_FALSE(main.DoRestore());
    EXPECT_EQ(main.mLog.Lines(),
              (Lines{"Začetek: Nalaganje varnostne kopije",
                     "Napaka: '(Vantor) Informacij o varnostni kopiji podatkov ni mogoče dobiti!'",
                     "Konec: Nalaganje varnostne kopije"}));
    // The failed restore leaves the database as it was.
    EXPECT_EQ(Naziv(), "Ostane");
}

// Every host with a session in the database, in sp_who's order, each once whatever its letter
// case; this workstation's own sessions count too.
TEST_F(Backup, ADatabaseInUseIsNotBackedUpAndTheRefusalNamesEveryHost) {
    TMain main;
    Start(main);
    main.cbShraniPrograme.setChecked(false);
    // The sessions stay open until the test ends, which keeps the database in use during DoBackup.
    // Two host names differ only in letter case, so three distinct hosts are expected.
    std::vector<std::unique_ptr<RawTdsClient>> sessions;
    for (const std::string& host : Lines{"DELAVEC2", "delavec1", "Delavec2", HostName()}) {
        sessions.push_back(std::make_unique<RawTdsClient>(BackupSite::local->Port()));
        sessions.back()->Login(SqlServerFixture::kPassword, "Vantor", host);
    }
    // Session numbers are reused, so sp_who's order need not be the order of the logins.
    THdbc db;
    db.Driver = "SQL Server";
    db.UserName = "sa";
    db.Password = SqlServerFixture::kPassword;
    db.Attributes = {"SERVER=" + BackupSite::local->Server(), "DATABASE=master"};
    THstmt who(&db);
    who.setSQL("exec sp_who");
    who.Execute();
    Lines seen;
    while (who.FetchNext()) {
        const std::string host = who.ColAsStringByName("HostName");
        // Compares without regard to case, so the first spelling listed is kept and a later
        // DELAVEC2/Delavec2 is dropped. Only rows whose DbName is Vantor are added.
        const bool again = std::any_of(seen.begin(), seen.end(), [&](const std::string& h) {
            return ::strcasecmp(h.c_str(), host.c_str()) == 0;
        });
        if (who.ColAsStringByName("DbName") == "Vantor" && !again) {
            seen.push_back(host);
        }
    }
    who.Terminate();
    db.Disconnect();
    ASSERT_EQ(seen.size(), 3u);
    // The refusal joins the host names with commas and no spaces.
    const std::string hosts = seen[0] + "," + seen[1] + "," + seen[2];
    EXPECT_FALSE(main.DoBackup("BKP"));
    EXPECT_EQ(main.mLog.Lines(),
              (Lines{"Začetek: Shranjevanje varnostne kopije",
                     "Podatki napaka: (Vantor)->'Varnostna kopija podatkovne baze 'Vantor' ni "
                     "mogoča, ker delajo na njej uporabniki:" +
                         hosts + ".'",
                     "Konec: Shranjevanje varnostne kopije"}));
    // The refused backup writes nothing to the backup folder and still disconnects.
    EXPECT_TRUE(std::filesystem::is_empty(Folder("backup")));
    EXPECT_FALSE(main.Database.Connected());
}

// A program of this system is only replaced by one that runs here: a backup taken while the
// Windows build was installed does not put it back over the Linux one.
TEST_F(Backup, TheRestoreReplacesNoProgramWithOneThatCannotRunHere) {
    // A Windows-format program, version 946, is present when the backup runs with only the program
    // part.
    const auto windows = fixtures::BuildPe({false, FileVersionNumbers{1, 0, 0, 946}}).bytes;
    WriteFile("programi", "Orodje.exe", std::string(windows.begin(), windows.end()));
    TMain main;
    Start(main);
    main.cbShraniPodatke.setChecked(false);
    ASSERT_TRUE(main.DoBackup("BKP"));
    // A Linux build, version 947, replaces it before the restore, next to a changed Vantor.exe.
    const auto linux =
        fixtures::BuildElf({true, FileVersionNumbers{1, 0, 0, 947}, true, true}).bytes;
    const std::string program(linux.begin(), linux.end());
    WriteFile("programi", "Orodje.exe", program);
    WriteFile("programi", "Vantor.exe", "novi program");
    main.mLog.Clear();
    ASSERT_TRUE(main.DoRestore());
    EXPECT_EQ(main.mLog.Lines(),
              (Lines{"Začetek: Nalaganje varnostne kopije",
                     "Obvestilo: '" + Folder("programi") +
                         "/Orodje.exe' ni program za ta sistem, zato ni nameščen.",
                     "Programi: OK", "Novosti: OK", "Konec: Nalaganje varnostne kopije"}));
    // The archived Windows build is not installed, and a notice names it. Vantor.exe, a plain
    // file, is still put back from the archive.
    EXPECT_EQ(ReadFile("programi", "Orodje.exe"), program);
    EXPECT_EQ(ReadFile("programi", "Vantor.exe"), "stari program");
    // Nothing of the unpacking is left beside the programs.
    for (const auto& entry : std::filesystem::directory_iterator(Folder("programi"))) {
        // No dot-named file or folder is left in the program folder after the restore.
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

// A site with a company table: two companies on this machine's server (one row names it
// "(local)" in small letters), one on another machine. The backup folder is the share that the
// servers and this workstation reach, given in UNC form.
class CompanySite : public Backup {
protected:
    // Writes the settings a second time, now with PotDoPodjetij naming the company table. Kovina's
    // row names the server by this machine's name and Les's by "(local)"; both lead to the local
    // fixture through the ConnectTo aliases.
    void SetUp() override {
        Backup::SetUp();
        Settings("\"PotDoPodjetij\"=\"" +
                 CompanyTable({{"Kovina d.o.o.", HostName(), "Kovina"},
                               {"Les d.o.o.", "(local)", "Les"},
                               {"Oddaljeni d.o.o.", "ODDALJENI", "Skladisce"}}) +
                 "\"\n");
    }
    // The share's Obnovnik folder, which is where the UNC path \\filesrv\kopije\Obnovnik leads for
    // the servers and the workstation.
    std::string Shared(const std::string& name) const {
        return (BackupSite::share->path() / "Obnovnik" / name).string();
    }
};

TEST_F(CompanySite, EveryCompanyIsBackedUpAndRestoredThroughTheShare) {
    TMain main;
    Start(main);
    ASSERT_TRUE(main.tbPodjetje.Active());
    main.cbShraniPrograme.setChecked(false);
    // The UNC folder is given with a trailing backslash; it is dropped and stored back, as for a
    // local folder.
    main.fPotZaBackup.setText("\\\\filesrv\\kopije\\Obnovnik\\");
    EXPECT_TRUE(main.DoBackup("BKP"));
    ASSERT_EQ(main.mLog.Lines(),
              (Lines{"Začetek: Shranjevanje varnostne kopije", "Podatki: OK 'Kovina d.o.o.'",
                     "Podatki: OK 'Les d.o.o.'", "Podatki: OK 'Oddaljeni d.o.o.'",
                     "Konec: Shranjevanje varnostne kopije"}));
    EXPECT_EQ(main.fPotZaBackup.Text(), "\\\\filesrv\\kopije\\Obnovnik");
    const auto records = ReadBackupRecords(Shared("Bkp" + main.DateStamp + ".txt"));
    ASSERT_EQ(records.size(), 3u);
    const Lines servers{records[0].Server, records[1].Server, records[2].Server};
    // The Les row's "(local)" is recorded as the server's own name, so both local companies carry
    // this machine's name.
    EXPECT_EQ(servers, (Lines{HostName(), HostName(), "ODDALJENI"}));
    // The remote server's file is recorded in UNC form under the share, because that server writes
    // only through it.
    EXPECT_EQ(records[2].BackupFile.rfind("\\\\filesrv\\kopije\\Obnovnik\\BkpSkladisce", 0), 0u)
        << records[2].BackupFile;
    EXPECT_EQ(ZipMemberNames(Shared("BKP" + main.DateStamp + "Podatki.ZIP")).size(), 3u);

    SetNaziv("Spremenjen", "Kovina");
    BackupSite::Run(*BackupSite::remote, "Skladisce", {"update Artikli set Naziv = 'Izgubljen'"});
    // A database that cannot be opened is found by the server's own name, learnt through master.
    std::filesystem::remove(BackupSite::local->Data() / "Les.db");
    main.mLog.Clear();
    EXPECT_TRUE(main.DoRestore());
    EXPECT_EQ(main.mLog.Lines(),
              (Lines{"Začetek: Nalaganje varnostne kopije", "Podatki: OK 'Kovina d.o.o.'",
                     "Podatki: OK 'Les d.o.o.'", "Podatki: OK 'Oddaljeni d.o.o.'",
                     "Konec: Nalaganje varnostne kopije"}));
    // Kovina and Les are back at their seeded value, and the remote Skladisce at its 'Matica'.
    EXPECT_EQ(Naziv("Kovina"), "Vijak");
    EXPECT_EQ(Naziv("Les"), "Vijak");
    EXPECT_EQ(BackupSite::Rows(*BackupSite::remote, "Skladisce", "select Naziv from Artikli"),
              Lines{"Matica"});
}

// A server on another machine writes where the workstation reaches only through a share.
TEST_F(Backup, AnotherMachinesServerNeedsAShareThisWorkstationReaches) {
    Settings("\"PotDoPodjetij\"=\"" +
             CompanyTable({{"Oddaljeni d.o.o.", "ODDALJENI", "Skladisce"}}) + "\"\n");
    // Two ways to fail with a remote server. A local folder is not in UNC form. A UNC share that
    // the servers and this workstation do not map cannot be used.
    const struct {
        std::string folder;
        std::string message;
    } cases[] = {
        {"", "Pot za varnostno kopijo mora biti v UNC notaciji! (\\\\Racunalnik\\Skupno)"},
        {"\\\\drugi\\deljeno\\Obnovnik",
         "Pot do podatkov ni pravilna ali pa za delo nimate zadostnih pooblastil!"},
    };
    for (const auto& c : cases) {
        const std::string folder = c.folder.empty() ? Folder("backup") : c.folder;
        // Labels any failure inside the loop with the folder it was checking.
        SCOPED_TRACE(folder);
        TMain main;
        Start(main);
        main.cbShraniPrograme.setChecked(false);
        main.fPotZaBackup.setText(folder);
        EXPECT_FALSE(main.DoBackup("BKP"));
        EXPECT_EQ(main.mLog.Lines(),
                  (Lines{"Začetek: Shranjevanje varnostne kopije",
                         "Podatki napaka: (Oddaljeni d.o.o.)->'" + c.message + "'",
                         "Konec: Shranjevanje varnostne kopije"}));
        // Each refusal still leaves the connection closed.
        EXPECT_FALSE(main.Database.Connected());
    }
    EXPECT_TRUE(std::filesystem::is_empty(Folder("backup")));
    // Never a folder named after the UNC path beside the program.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        // A UNC text taken as a relative path would create a folder beginning with "\\" in the
        // current directory; none may appear.
        EXPECT_NE(entry.path().filename().string().rfind("\\\\", 0), 0u) << entry.path();
    }
}

// Server and host names compare exactly: a server that calls this machine by its name in
// capitals counts as another machine, so its backups need a share.
TEST_F(Backup, ServerAndHostNamesThatDifferInLetterCaseAreDifferentMachines) {
    std::string upper = HostName();
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // A host name with no small letters gives the same name in capitals, so the case under test
    // cannot arise.
    if (upper == HostName()) {
        GTEST_SKIP() << "this machine's name has no small letters";
    }
    // A separate server that knows itself by the capitalised name, with its own empty Kovina
    // database.
    SqlServerFixture server({"--server-name", upper});
    BackupSite::Run(server, "master", {"create database Kovina"});
    Settings("\"PotDoPodjetij\"=\"" + CompanyTable({{"Velike črke", upper, "Kovina"}}) + "\"\n");
    // The alias of this machine's name (any letter case) now leads to that server; the last
    // value of a name counts.
    std::ofstream(Dir() / "registry.reg", std::ios::app)
        << "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo]\n\""
        << upper << "\"=\"DBMSSOCN,127.0.0.1," << server.Port() << "\"\n";
    TMain main;
    Start(main);
    main.cbShraniPrograme.setChecked(false);
    // The server's name differs from this host's name only in case, yet it counts as another
    // machine, so the local backup folder is refused for not being in UNC form.
    EXPECT_FALSE(main.DoBackup("BKP"));
    EXPECT_EQ(main.mLog.Lines(),
              (Lines{"Začetek: Shranjevanje varnostne kopije",
                     "Podatki napaka: (Velike črke)->'Pot za varnostno kopijo mora biti v UNC "
                     "notaciji! (\\\\Racunalnik\\Skupno)'",
                     "Konec: Shranjevanje varnostne kopije"}));
}

// The buttons: the backup puts the user's boxes back, the restore asks first.
TEST_F(Backup, TheButtonsKeepTheBoxesAndAskBeforeARestore) {
    TMain main;
    Start(main);
    main.cbShraniPrograme.setChecked(false);
    // The click runs the backup with the user's boxes, puts them back afterwards and enables the
    // button again.
    main.bBackupClick();
    EXPECT_FALSE(main.cbShraniPrograme.Checked());
    EXPECT_TRUE(main.cbShraniPodatke.Checked());
    EXPECT_TRUE(main.bBackup.Enabled());
    // Start line, the one data line and end line; the program part stays off.
    ASSERT_EQ(main.mLog.Lines().size(), 3u);
    EXPECT_EQ(main.mLog.Lines()[1], "Podatki: OK 'Vantor'");

    SetNaziv("Spremenjen");
    main.mLog.Clear();
    // The message box answers are used in order: No to the first confirmation, which cancels
    // without logging or restoring, then Yes.
    boxes->answers = {MsgResult::No, MsgResult::Yes};
    main.bRestoreClick();
    EXPECT_TRUE(main.mLog.Lines().empty());
    EXPECT_EQ(Naziv(), "Spremenjen");
    main.bRestoreClick();
    EXPECT_EQ(main.mLog.Lines(),
              (Lines{"Začetek: Nalaganje varnostne kopije", "Podatki: OK 'Vantor'",
                     "Konec: Nalaganje varnostne kopije"}));
    EXPECT_EQ(Naziv(), "Vijak");
    // One confirmation box for each click; nothing else was shown.
    ASSERT_EQ(boxes->shown.size(), 2u);
    EXPECT_EQ(boxes->shown[0].text, "Ali res želite naložiti varnostno kopijo?");
}

// Two actions never overlap on one site: while another process works on it, a button or a
// switch is refused, and nothing is touched.
TEST_F(Backup, AnActionWaitsForNoOtherOnTheSite) {
    // Holds the site lock the way another process would. flock locks belong to the open file
    // description, so the program's own open and lock of the same file conflict with this
    // descriptor even within one process.
    std::filesystem::create_directories(Folder("novosti") + "/.obnovnik");
    const int other =
        ::open((Folder("novosti") + "/.obnovnik/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    TMain main;
    Start(main);
    main.bBackupClick();
    const Lines refused{"Napaka: 'Na tem računalniku že dela drug Obnovnik z mapo '" +
                        Folder("novosti") + "'. Počakajte, da konča, in poskusite znova.'"};
    // The refusal is the only log line, and the button is enabled again.
    EXPECT_EQ(main.mLog.Lines(), refused);
    EXPECT_TRUE(main.bBackup.Enabled());
    EXPECT_TRUE(std::filesystem::is_empty(Folder("backup")));
    main.mLog.Clear();
    // The /R switch goes through FormActivate and is refused the same way, leaving false as the
    // switch's outcome.
    main.CommandSwitch = "/R";
    main.FormActivate();
    EXPECT_EQ(main.mLog.Lines(), refused);
    EXPECT_EQ(main.SwitchOutcome, std::optional<bool>(false));

    ::close(other);
    // Closing the descriptor released the lock, so the same click now completes a backup.
    main.mLog.Clear();
    main.bBackupClick();
    EXPECT_EQ(main.mLog.Lines().back(), "Konec: Shranjevanje varnostne kopije");
    EXPECT_FALSE(std::filesystem::is_empty(Folder("backup")));
}

} // namespace
} // namespace obnovnik::testing
