/*
 * Simulates an upgrade run and logs what each chosen step would do, without saving a backup,
 * downloading, or changing programs or data. DoDryRun checks the site lock and compares the backup
 * estimate with free space. When download is chosen, it queries the update list from the server
 * and plans which entries would be fetched. It then predicts program copies, the database upgrade
 * and the OLAP upgrade from the installed files, the update folder and the planned downloads. Each
 * obstacle is logged as an error and makes the result false, while later checks still run. The end
 * message states whether the upgrade would stop.
 */
#include "app/build_description.h"
#include "app/listed_file.h"
#include "app/paths.h"
#include "app/site_lock.h"
#include "app/stdproc.h"
#include "app/tmain.h"
#include "app/update_list.h"
#include "db/odbctext.h"
#include "platform/fileversion.h"
#include "platform/windows_text.h"
#include "zip/zip_folder_index.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace obnovnik {

namespace {

// One entry of the update list as the run would take it.
struct TPlannedEntry {
    // Name is held in UTF-8 for the log; FileName and Archive keep the list's bytes.
    std::string Name; // UTF-8
    std::string FileName;
    std::string Archive;
    // The build number taken from the archive name by EntryBuild.
    int Build = 0;    // the build the archive's name carries
    bool Due = false; // the download would fetch it
};

// Reads the whole list as raw bytes; throws when the file cannot be opened.
std::string ListBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Exception("Ne morem odpreti datoteke '" + path + "'.");
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

bool TMain::DoDryRun() {
    // Only what the run would read is read; the members a real step sets are put back.
    const std::string newBuild = NewBuild;
    // The destructor puts NewBuild back on every exit, including an exception out of RunStep,
    // because the database check below overwrites it.
    struct Restore {
        std::string& field;
        std::string value;
        ~Restore() { field = value; }
    } const restoreNewBuild{NewBuild, newBuild};

    return RunStep(
        "Začetek: Preizkus nadgradnje (" + OwnBuild + ")",
        [&] {
            Log("Obvestilo: To je preizkus nadgradnje: program ne shrani varnostne kopije, ne "
                "prenese novosti in ne spremeni ne programov ne podatkov.");
            // The "upgrade everything" checkbox turns the build comparison off for every check
            // below.
            VersionCheck = !cbNadgradiVse.Checked();
            const std::string programs = fPotDoPrograma.Text();
            const std::string updates = fPotDoTempa.Text();
            FolderIndex names;
            bool ok = true;

            // A lock held by another run is logged as an obstacle, and the remaining checks still
            // run.
            if (TSiteLock::HeldElsewhere(updates)) {
                Log(SiteTakenText(updates));
                ok = false;
            }

            if (cbShraniPrograme.Checked() || cbShraniPodatke.Checked()) {
                std::string files;
                const auto add = [&](const std::string& name) {
                    // Joins the names with ", " and puts no separator before the first.
                    files += (files.empty() ? "" : ", ") + name;
                };
                if (cbShraniPrograme.Checked()) {
                    // Each name carries DateStamp; the program backup also lists the archive of
                    // the updates folder.
                    add("BKP" + DateStamp + "Programi.ZIP");
                    add("BKP" + DateStamp + "Novosti.ZIP");
                }
                if (cbShraniPodatke.Checked()) {
                    add("BKP" + DateStamp + "Podatki.ZIP");
                    add("Bkp" + DateStamp + ".txt");
                }
                Log("Obvestilo: Varnostna kopija bi bila shranjena v mapo '" + fPotZaBackup.Text() +
                    "': " + files + ".");
                // If free space cannot be found, the log says so and the result is not failed.
                const uint64_t need = EstimateBackup("BKP").Total();
                const std::optional<uint64_t> free = BackupFolderFreeBytes();
                Log("Obvestilo: Varnostna kopija bi potrebovala do " + MegabytesUp(need) +
                    (free ? ", v mapi za varnostne kopije je prostih " + MegabytesDown(*free) + "."
                          : ", prostega prostora v mapi za varnostne kopije ni mogoče "
                            "ugotoviti."));
                if (free && need > *free) {
                    const std::string shortage =
                        BackupSpaceShortage(need, *free, fPotZaBackup.Text());
                    // BackupSpaceCheck decides whether a shortage fails the run or only warns.
                    if (BackupSpaceCheck) {
                        Log("Napaka: '" + shortage + "'");
                        ok = false;
                    } else {
                        Log("Opozorilo: " + shortage);
                    }
                }
            }

            std::optional<std::string> list;
            std::vector<TPlannedEntry> entries;
            bool anyDue = false;
            if (cbDownloadFTP.Checked()) {
                // A stop request is honoured before any dialing starts.
                CheckStop();
                const bool dialUp = DialUpConnection();
                DialForUpdates(dialUp);
                list = QueryUpdateList(dialUp);
                // The connection is hung up right after the query, because the dry run fetches
                // nothing more.
                if (dialUp) {
                    try {
                        agRas.HangUp();
                    } catch (const std::exception& e) {
                        throw Exception(std::string("HangUp (\"") + e.what() + "\")");
                    }
                }
                // Unlike the logged obstacles, a missing list throws and ends the dry run through
                // RunStep.
                if (!list) {
                    throw Exception("V tabeli Param ni podatkov o namestitvi, zato poizvedbe o "
                                    "novostih ni mogoče poslati.");
                }
                const std::string ftpHost = HostFromServerEntry(fFTPStrezniki.Text());
                for (std::string_view line : TextLines(*list)) {
                    if (line.empty()) {
                        continue;
                    }
                    TPlannedEntry entry;
                    const std::string name = UpdateListField(line, 0);
                    entry.Name = WindowsTextToUtf8(name);
                    entry.FileName = UpdateListField(line, 1);
                    entry.Archive = UpdateListField(line, 3);
                    // An entry with a bad name is logged and left out of the plan, so the program
                    // pass never counts it as downloaded.
                    if (!IsBareFileName(entry.FileName) || !IsBareFileName(entry.Archive)) {
                        Log("Napaka: '" +
                            NotFetchedText(UpdateListField(line, 2), entry.Archive, ftpHost) + "'");
                        ok = false;
                        continue;
                    }
                    entry.Build = EntryBuild(entry.Archive);
                    const std::string installed = InstalledEntryBuild(names, name, entry.FileName);
                    const std::string described = "'" + entry.Name + "' (arhiv '" +
                                                  WindowsTextToUtf8(entry.Archive) + "', build " +
                                                  std::to_string(entry.Build);
                    // Any due entry sets anyDue; the database and OLAP checks depend on it.
                    entry.Due = !EntryNotNewer(VersionCheck, entry.Build, installed);
                    if (entry.Due) {
                        anyDue = true;
                        Log("Obvestilo: Novost bi bila prenesena s strežnika FTP '" + ftpHost +
                            "': " + described + ").");
                    } else {
                        Log("Obvestilo: Novost ne bi bila prenesena, ker ni novejša: " + described +
                            ", nameščen " + installed + ").");
                    }
                    // Entries that are not due are kept as well; only the Due ones change the
                    // program predictions.
                    entries.push_back(entry);
                }
            }

            if (cbNadgradiPrograme.Checked()) {
                // Without a server list, the list already in the update folder is read; if that is
                // missing too, the dry run ends false at once and skips the remaining checks.
                if (!list) {
                    const std::string found = names.Find(updates, kUpdateList);
                    if (found.empty()) {
                        Log("Ni podatkov o novostih: '" + JoinPath(updates, kUpdateList) + "'!");
                        return false;
                    }
                    list = ListBytes(JoinPath(updates, found));
                }
                for (std::string_view line : TextLines(*list)) {
                    // The same skipping rules as DoCopyExe keep both passes agreeing on which
                    // programs count.
                    const std::string program = WindowsTextToUtf8(UpdateListField(line, 0));
                    if (line.empty() || SameAsciiText(program, "OBNOVNIK") ||
                        SameAsciiText(program, "BAZOVNIK")) {
                        continue;
                    }
                    const std::string fileName = UpdateListField(line, 1);
                    if (!IsBareFileName(fileName)) {
                        Log("Napaka: 'Program ne bi bil nadgrajen, ker ime datoteke ni "
                            "pravilno: " +
                            program + "'");
                        ok = false;
                        continue;
                    }
                    const std::string target = LocatedFile(names, programs, fileName);
                    const std::string source = LocatedFile(names, updates, fileName);
                    const std::string buildOld = FileBuild(target);
                    // An archive still to be downloaded is known only by the build its name
                    // carries.
                    std::string buildNew = FileBuild(source);
                    bool downloaded = false;
                    // A due download overrides the build found in the update folder. Example: the
                    // update folder holds build 120 and a due entry's archive carries 125, so
                    // buildNew becomes "125". When several due entries share the file name, the
                    // last one wins.
                    for (const TPlannedEntry& entry : entries) {
                        if (entry.Due && entry.FileName == fileName) {
                            buildNew = std::to_string(entry.Build);
                            downloaded = true;
                        }
                    }
                    // The same rule DoCopyExe applies; with the version check off, every program
                    // is reported as upgraded.
                    const bool copy = StrToIntSafe(buildNew) > StrToIntSafe(buildOld) ||
                                      buildOld == "0" || !VersionCheck;
                    const std::string builds = " (" + buildOld + "->" + buildNew + ")";
                    std::error_code ec;
                    if (!copy) {
                        Log("Obvestilo: Program ne bi bil nadgrajen, ker ni novejši: " + program +
                            builds);
                    } else if (!downloaded && std::filesystem::is_regular_file(source, ec) &&
                               !MayReplaceProgram(target, source)) {
                        // A file still to be downloaded cannot be examined yet, so suitability is
                        // judged only for a file already in the update folder.
                        Log("Obvestilo: '" + target +
                            "' ni program za ta sistem, zato ne bi bil nameščen.");
                    } else {
                        Log("Obvestilo: Program bi bil nadgrajen: " + program + builds);
                    }
                }
            }

            if (cbNadgradiPodatke.Checked()) {
                // The build description of a pending download is unknown, so the database verdict
                // is left open.
                if (anyDue) {
                    Log("Obvestilo: Ali bi tekla nadgradnja podatkovne baze, bo znano šele po "
                        "prenosu novosti.");
                } else {
                    const TBuildDescription build = ReadBuildDescription(updates);
                    // A missing build number becomes "0", which bypasses the version comparison
                    // below.
                    NewBuild = build.BuildNo.value_or("0");
                    // On a mismatch ChkBuildEncode also shows its own error dialog besides this
                    // log line.
                    if (!ChkBuildEncode(build.Create, build.Version, build.ChkNumber)) {
                        Log("Napaka: 'Nadgradnja ni možna, ker Build.txt ni pravilna.'");
                        ok = false;
                    } else if (VersionCheck &&
                               StrToIntSafe(DatabaseBuild) >= StrToIntSafe(NewBuild) &&
                               NewBuild != "0") {
                        // Example: with the version check on, a database build of 350 against a
                        // new build of 350 gives this branch; 351 would go on to look for the
                        // upgrade program.
                        Log("Obvestilo: Nadgradnja podatkovne baze ne bi tekla, ker ni novejše "
                            "verzije (" +
                            DatabaseBuild + "->" + NewBuild + ").");
                    } else if (names.Find(updates, "Bazovnik.EXE").empty()) {
                        Log("Napaka: 'Programa Bazovnik.EXE ni v mapi novosti '" + updates + "'.'");
                        ok = false;
                    } else {
                        Log("Obvestilo: Nadgradnja podatkovne baze bi tekla (" + DatabaseBuild +
                            "->" + NewBuild + ").");
                    }
                }
            }

            if (cbNadgradiOlap.Checked()) {
                // A pending download may bring the OLAP upgrade program, so its absence counts as
                // an error only when nothing is due.
                if (!anyDue && names.Find(updates, "OrvoUpgrade.exe").empty()) {
                    Log("Napaka: 'Programa OrvoUpgrade.exe ni v mapi novosti '" + updates + "'.'");
                    ok = false;
                } else {
                    Log("Obvestilo: Nadgradnja OLAP podatkovnih skladišč bi tekla.");
                }
            }
            // ok is false if any check above logged an obstacle.
            return ok;
        },
        [](bool result) {
            // The end message is chosen from the result, so the log states whether the upgrade
            // would stop.
            return std::string(result ? "Konec: Preizkus nadgradnje: ovir ni"
                                      : "Konec: Preizkus nadgradnje: nadgradnja bi se ustavila");
        });
}

} // namespace obnovnik
