/*
 * Restores the day's backup. DoRestore runs as one step. With the programs option, it unpacks the
 * program archive through a staging folder and the update archive into the update folder. With the
 * data option, it restores every company row of tbPodjetje, or else the single data source.
 * RestoreDatabase picks the newest matching record of the day, unpacks that backup when it was
 * taken locally, has the server restore it, and on every path removes the unpacked copy and
 * disconnects.
 */
#include "app/backup_paths.h"
#include "app/backup_record.h"
#include "app/paths.h"
#include "app/private_folder.h"
#include "app/sqlfunkcije.h"
#include "app/tmain.h"
#include "db/odbctext.h"
#include "platform/fileversion.h"
#include "platform/unc_path.h"
#include "zip/zip_members.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace obnovnik {

// The programs come back through a folder beside them, so that a program of this system is
// never replaced by a file that cannot run here (the suite's Windows build, say).
void TMain::RestorePrograms(const std::string& zipFile) {
    const std::string programs = fPotDoPrograma.Text();
    // The staging folder is made inside the program folder, so the renames below move files within
    // that folder's tree.
    TPrivateFolder staging(programs, ".obnovnik-nalaganje-");
    UnpackArchive(zipFile, "*.*", "Obnovnik.exe", staging.Path(),
                  " varnostna kopija programov: Programi.ZIP");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(staging.Path())) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const auto relative = std::filesystem::relative(entry.path(), staging.Path());
        const std::string target = (std::filesystem::path(programs) / relative).string();
        // A file that may not replace its target stays in staging and is only logged.
        if (!MayReplaceProgram(target, entry.path().string())) {
            Log("Obvestilo: '" + target + "' ni program za ta sistem, zato ni nameščen.");
            continue;
        }
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        // Missing subfolders are created first, so a nested file keeps its relative path; rename
        // replaces an existing file of that name.
        std::filesystem::rename(entry.path(), target);
    }
}

bool TMain::DoRestore() {
    return RunStep(
        "Začetek: Nalaganje varnostne kopije",
        [&] {
            bool result = false;
            if (cbShraniPrograme.Checked()) {
                Status("Nalaganje programov...");
                RestorePrograms(BackupFile("BKP" + DateStamp + "Programi.ZIP"));
                Log("Programi: OK");
                Status("Nalaganje novosti...");
                UnpackArchive(BackupFile("BKP" + DateStamp + "Novosti.ZIP"), "*.*", "Bazovnik.exe",
                              fPotDoTempa.Text(), " varnostna kopija novosti: Novosti.ZIP");
                Log("Novosti: OK");
                result = true;
            }
            Status("Priprava Podatkov...");
            if (cbShraniPodatke.Checked()) {
                result = true;
                if (tbPodjetje.Active()) {
                    for (tbPodjetje.First(); !tbPodjetje.Eof(); tbPodjetje.Next()) {
                        // The call comes before the &&, so every company is tried even after a
                        // failure. For example, rows that give ok, fail, ok leave the result
                        // false.
                        result = RestoreDatabase("ATR") && result;
                    }
                } else {
                    // Without the company table, the data source alone decides the data result.
                    result = RestoreDatabase("DSN");
                }
            }
            Status("");
            return result;
        },
        "Konec: Nalaganje varnostne kopije");
}

bool TMain::RestoreDatabase(const std::string& mode) {
    std::string label;
    bool result = false;
    std::string localCopy; // the backup file unpacked for the server
    try {
        label = SelectDatabase(mode);
        std::string server;
        std::string host;
        std::string database;
        bool known = false;
        try {
            Database.Connect();
            // The server and database are read from the live session. known stays false when the
            // database cannot be opened.
            known = SqlCurrentSession(Database, server, host, database);
            Database.Disconnect();
        } catch (const std::exception&) {
            // The database may be damaged or gone: that is what the restore is for.
            DisconnectQuietly();
        }
        // For a company row, the names fall back to the row's own fields. A server written as
        // (LOCAL) is replaced by the name the master connection reports.
        if (!known && mode == "ATR") {
            server = tbPodjetje.FieldAsString("ServerName");
            if (SameAsciiText(server, "(LOCAL)")) {
                ConnectMaster(server);
                std::string unused;
                SqlCurrentSession(Database, server, host, unused);
                Database.Disconnect();
            }
            database = tbPodjetje.FieldAsString("DatabaseName");
            known = true;
        }
        // The newest line for this database whose backup file is in the day's archive: a
        // support backup ("PP") records its line here too, but its file is in its own archive.
        const std::string dataZip = BackupFile("BKP" + DateStamp + "Podatki.ZIP");
        const std::vector<std::string> members = ZipMemberNames(dataZip);
        const std::vector<TBackupRecord> records =
            ReadBackupRecords(BackupFile("Bkp" + DateStamp + ".txt"));
        const TBackupRecord* found = nullptr;
        // The search runs from the last line back, so the newest match wins. When the names are
        // unknown, any line passes the name test.
        for (auto line = records.rbegin(); line != records.rend() && found == nullptr; ++line) {
            const bool names = !known || (SameAsciiText(line->Server, server) &&
                                          SameAsciiText(line->Database, database));
            // A line with no local path needs no archive member. Otherwise, the bare name of its
            // backup file must be among the archive's members.
            const bool inArchive = line->LocalPath.empty() ||
                                   std::find(members.begin(), members.end(),
                                             BareFileName(line->BackupFile)) != members.end();
            if (names && inArchive) {
                found = &*line;
            }
        }
        if (found == nullptr) {
            throw Exception("(" + label +
                            ") Informacij o varnostni kopiji podatkov ni mogoče dobiti!");
        }
        // The restore goes through the master connection of the server named in the record.
        ConnectMaster(found->Server);
        if (!found->LocalPath.empty()) {
            // The single member is unpacked into the folder of the workstation's form of the
            // recorded path.
            localCopy = WorkstationPath(found->LocalPath);
            UnpackArchive(dataZip, BareFileName(found->BackupFile), "", FolderOfFile(localCopy),
                          " varnostna kopija podatkov: Podatki.ZIP");
        }
        Status("Nalaganje podatkov...");
        SqlRestoreDatabase(Database, found->Database, found->BackupFile);
        Log("Podatki: OK '" + label + "'");
        result = true;
    } catch (const std::exception& e) {
        Log("Napaka: '" + std::string(e.what()) + "'");
    }
    // The unpacked copy is removed whether the restore succeeded or threw. localCopy is set just
    // before unpacking, so a partial unpack is removed too.
    if (!localCopy.empty()) {
        ::unlink(localCopy.c_str());
    }
    DisconnectQuietly();
    return result;
}

} // namespace obnovnik
