/*
 * Writes one backup set into the backup folder: optionally an archive of the programs and one of
 * the updates, then the data archive for a single database (through the data source) or for one
 * database per company row. DoBackup runs the whole set as one step and, once it has succeeded,
 * prunes the older sets. BackupDatabase connects to read the session's server, host and database,
 * then connects to master to check that nobody works on the database and to list its files. The
 * server then writes a backup file into the backup folder, which is packed into the dated data
 * archive, tested, deleted and recorded. CheckStop between the stages lets a stop request end the
 * set.
 */
#include "app/backup_paths.h"
#include "app/backup_record.h"
#include "app/paths.h"
#include "app/sqlfunkcije.h"
#include "app/stdproc.h"
#include "app/tmain.h"
#include "platform/unc_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace obnovnik {

namespace {

// Each pattern is kept whole by its quotes when several are joined by a space into one file spec,
// as for the programs archive.
std::string Quoted(const std::string& pattern) {
    return "\"" + pattern + "\"";
}

// The separator goes only between items: {"a","b"} with "," gives "a,b", and an empty list gives
// an empty string.
std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : separator) + item;
    }
    return text;
}

// The file list written to the test file and removed again; false when the workstation cannot.
bool WriteAndRemove(const std::string& path, const std::vector<std::string>& lines) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) {
            out << line << "\r\n";
        }
        out.close();
        // The stream is closed first so that a failed flush shows in its state; a partial file is
        // removed before false is returned.
        if (!out) {
            ::unlink(path.c_str());
            return false;
        }
    }
    // Success also needs the file to be deletable, so the check proves both writing and removing
    // in the folder.
    return ::unlink(path.c_str()) == 0;
}

} // namespace

std::string TMain::BackupFile(const std::string& name) const {
    return WorkstationPath(BackupFolderEntry(fPotZaBackup.Text(), name));
}

// Gives false as soon as one database backup fails; the company loop stops there, so later
// companies are not backed up.
bool TMain::DoBackup(const std::string& prefix) {
    return RunStep(
        "Začetek: Shranjevanje varnostne kopije",
        [&] {
            try {
                ::mkdir(WorkstationPath(fPotZaBackup.Text()).c_str(), 0750);
            } catch (const std::exception&) {
                // As any other error of this one step: the archives report it.
            }
            // Runs before any archive is written and throws when the estimate exceeds the folder's
            // free space.
            if (BackupSpaceCheck) {
                CheckBackupSpace(prefix);
            }
            const std::string programs = fPotDoPrograma.Text();
            const std::string updates = fPotDoTempa.Text();
            if (cbShraniPrograme.Checked()) {
                // Names are prefix, DateStamp and a fixed part: "BKP" from the buttons, "PP" for
                // the support send.
                const std::string programsZip = BackupFile(prefix + DateStamp + "Programi.ZIP");
                PackArchive(programsZip,
                            Quoted(JoinPath(programs, "*.exe")) + " " +
                                Quoted(JoinPath(programs, "*.dll")),
                            "", " varnostna kopija programov: Programi.ZIP");
                TestArchive(programsZip, "*.*", " preverjanje datoteke: Programi.ZIP");
                Log("Programi: OK");
                const std::string updatesZip = BackupFile(prefix + DateStamp + "Novosti.ZIP");
                PackArchive(updatesZip, JoinPath(updates, "*.*"),
                            Quoted(JoinPath(programs, "*.log")),
                            " varnostna kopija novosti: Novosti.ZIP");
                TestArchive(updatesZip, "*.*", " preverjanje datoteke: Novosti.ZIP");
                Log("Novosti: OK");
            }
            Status("Priprava podatkov...");
            bool result = true;
            if (cbShraniPodatke.Checked()) {
                // An inactive company table means the single database of the data source ("DSN");
                // otherwise each row selects its own database ("ATR").
                if (!tbPodjetje.Active()) {
                    result = BackupDatabase("DSN", prefix);
                } else {
                    for (tbPodjetje.First(); !tbPodjetje.Eof() && result; tbPodjetje.Next()) {
                        CheckStop();
                        result = BackupDatabase("ATR", prefix);
                    }
                }
            }
            // A database backup stopped on request has logged it as its own failure.
            CheckStop();
            // Only a new set may take the place of the old ones.
            if (result && BackupKeepDays > 0 &&
                (cbShraniPrograme.Checked() || cbShraniPodatke.Checked())) {
                DeleteOldBackupSets();
            }
            return result;
        },
        "Konec: Shranjevanje varnostne kopije");
}

// Returns the label used in the log, which is the company name or the data source's name; it
// disconnects first because changing the attributes only affects the next connection.
std::string TMain::SelectDatabase(const std::string& mode) {
    Database.Disconnect();
    Database.Attributes.clear();
    if (mode == "ATR") {
        // The data source stays as it is: SERVER= takes the place of its server.
        Database.Attributes = {"SERVER=" + tbPodjetje.FieldAsString("ServerName"),
                               "DATABASE=" + tbPodjetje.FieldAsString("DatabaseName")};
        return tbPodjetje.FieldAsString("Podjetje");
    }
    Database.DataSource = Vantor.Text();
    return Vantor.Text();
}

// DataSource is cleared so that the attributes alone pick the server; from master the target
// database's sessions and files can be queried.
void TMain::ConnectMaster(const std::string& server) {
    Database.Attributes = {"SERVER=" + server, "DATABASE=master"};
    Database.DataSource.clear();
    Database.Connect();
}

// Errors are logged with the label and turned into false rather than thrown; the connection is
// always dropped at the end.
bool TMain::BackupDatabase(const std::string& mode, const std::string& prefix) {
    std::string label;
    bool result = false;
    std::string localCopy; // the server's backup file while it is not in the archive yet
    try {
        label = SelectDatabase(mode);
        Database.Connect();
        std::string server;
        std::string host;
        std::string database;
        if (!SqlCurrentSession(Database, server, host, database)) {
            throw Exception("ODBC: Get Current Database!");
        }
        // When server and host differ, the backup folder must be a UNC share that the workstation
        // can write to as well.
        const bool sameMachine = server == host;
        Database.Disconnect();
        ConnectMaster(server);
        std::vector<std::string> hosts;
        SqlDatabaseHosts(Database, database, hosts);
        // Any host still connected blocks the backup; all of them are named in the message,
        // separated by commas.
        if (!hosts.empty()) {
            throw Exception("Varnostna kopija podatkovne baze '" + database +
                            "' ni mogoča, ker delajo na njej uporabniki:" + Joined(hosts, ",") +
                            ".");
        }
        std::vector<std::string> files;
        if (!SqlDatabaseFiles(Database, database, files)) {
            throw Exception("ODBC: Get Databases!");
        }
        // The trailing separator is stripped and written back, so that the folder entries and the
        // record use one form.
        if (WithoutTrailingSeparator(fPotZaBackup.Text()) != fPotZaBackup.Text()) {
            fPotZaBackup.setText(WithoutTrailingSeparator(fPotZaBackup.Text()));
        }
        const std::string folder = fPotZaBackup.Text();
        if (!sameMachine) {
            const std::string test = BackupFolderEntry(folder, "Test.txt");
            if (!IsUncPath(test)) {
                throw Exception("Pot za varnostno kopijo mora biti v UNC notaciji! "
                                "(\\\\Racunalnik\\Skupno)");
            }
            bool reachable = false;
            try {
                // The database's file list serves as test content; an exception counts as
                // unreachable.
                reachable = WriteAndRemove(WorkstationPath(test), files);
            } catch (const std::exception&) {
            }
            if (!reachable) {
                throw Exception(
                    "Pot do podatkov ni pravilna ali pa za delo nimate zadostnih pooblastil!");
            }
        }
        Status("Shranjevanje podatkov...");
        const std::string name = "Bkp" + database + LocalTimeStamp() + ".bak";
        const std::string backupFile = BackupFolderEntry(folder, name);
        const std::string localPath = BackupFolderEntry(folder, name);
        localCopy = WorkstationPath(localPath);
        CheckStop();
        // backupFile is the path the server writes to; localCopy is the workstation's path to the
        // same file, used for packing and deleting it.
        SqlBackupDatabase(Database, database, backupFile);
        const std::string dataZip = BackupFile(prefix + DateStamp + "Podatki.ZIP");
        // Every database of the run goes into the same dated data archive.
        PackArchive(dataZip, localCopy, "", " varnostna kopija podatkov: Podatki.ZIP");
        TestArchive(dataZip, name, " preverjanje datoteke: Podatki.ZIP");
        ::unlink(localCopy.c_str());
        // Clearing localCopy marks the file as gone, so the cleanup below does not delete it a
        // second time.
        localCopy.clear();
        // One line per database (server, database, server's path, folder path) is appended to the
        // day's record file.
        AppendBackupRecord(BackupFile("Bkp" + DateStamp + ".txt"),
                           {server, database, backupFile, localPath});
        Log("Podatki: OK '" + label + "'");
        result = true;
    } catch (const std::exception& e) {
        // The label is empty when SelectDatabase itself failed.
        Log("Podatki napaka: (" + label + ")->'" + e.what() + "'");
    }
    // A backup file left beside the archives would fill the disk night after night.
    if (!localCopy.empty()) {
        ::unlink(localCopy.c_str());
    }
    DisconnectQuietly();
    return result;
}

} // namespace obnovnik
