/*
 * Fetches updates from the FTP server into a fresh work folder, then moves them into the update
 * folder. DoDownload first writes the update list returned by the query. It then logs in
 * anonymously, with the mail address as password. For each list entry it changes to the entry's
 * server folder, skips entries that are not newer, downloads the archive, unpacks it with limits
 * for untrusted archives and deletes it. After logout and an optional hang-up, the files move to
 * the update folder and the work folder is removed. On any failure the work folder is emptied and
 * removed, and the exception passes on to RunStep.
 */
#include "app/paths.h"
#include "app/stdproc.h"
#include "app/tmain.h"
#include "app/update_list.h"
#include "app/work_folder.h"
#include "platform/windows_text.h"
#include "zip/zip_folder_index.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace obnovnik {

namespace {

// Reads the whole file as raw bytes without newline translation; throws when it cannot be opened.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Exception("Ne morem odpreti datoteke '" + path + "'.");
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Write errors may appear only when the stream closes, so the state is tested after close.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw Exception("Ne morem pisati datoteke '" + path + "'.");
    }
}

// Archives come from outside: they may not write outside the folder nor expand without bound.
// The control is shared with the backups, which trust their own archives, so it trusts again
// afterwards. The control's Status.
int UnpackUntrusted(TMhZip& zip, const std::string& zipFile, const std::string& folder) {
    // Every file is taken, none excluded, existing files are overwritten, and everything lands
    // flat in the folder, since no directories are created and no recursion happens.
    zip.ZipFile = zipFile;
    zip.FileSpec = "*.*";
    zip.ExcludeSpec.clear();
    zip.DestPath = folder;
    zip.Overwrite = kZipOverwriteAlways;
    zip.CreateDirs = false;
    zip.Recurse = false;
    // The guard clears Untrusted on every exit, including an exception thrown by setAction.
    struct Trusting {
        TMhZip& zip;
        ~Trusting() { zip.Untrusted = false; }
    } const trustingAfterwards{zip};
    zip.Untrusted = true;
    zip.setAction(kZipActionUnpack);
    return zip.Status;
}

} // namespace

bool TMain::DoDownload() {
    std::string workFolder;
    const bool result = RunStep(
        "Začetek: Prenos novosti iz strežnika",
        [&] {
            try {
                // Ends any session left from earlier; a failure is ignored because there may be
                // none.
                agFTP.Logout();
            } catch (const std::exception&) {
            }
            const std::string ftpHost = HostFromServerEntry(fFTPStrezniki.Text());
            FtpHost = ftpHost;
            const std::string updates = fPotDoTempa.Text();
            try {
                // If FreeWorkFolder throws, workFolder stays empty and the cleanup below skips
                // deleting anything.
                workFolder = FreeWorkFolder(updates);
                std::error_code ec;
                std::filesystem::create_directories(workFolder, ec);
                if (!std::filesystem::is_directory(workFolder, ec)) {
                    throw Exception(
                        "Kreiranje delovne mape za prenos novosti iz strežnika ni mogoče!");
                }
                const bool dialUp = DialUpConnection();
                DialForUpdates(dialUp);

                // Only a returned list is written; the loop further down reads the list from the
                // work folder in either case.
                if (const std::optional<std::string> list = QueryUpdateList(dialUp)) {
                    WriteBytes(JoinPath(workFolder, kUpdateList), *list);
                }

                // The dial-up link goes to the FTP client only when a dial-up connection is used.
                agFTP.RAS = dialUp ? &agRas : nullptr;
                const std::string ftpProxy = eProxyFtp.Text();
                agFTP.setProxy(ftpProxy);
                // Empty proxy text means a direct connection.
                agFTP.UseProxy = !ftpProxy.empty();
                agFTP.UserName = "anonymous";
                agFTP.Password = fMailFrom.Text();
                agFTP.Server = ftpHost;
                agFTP.Login();

                FolderIndex names;
                std::string ftpFolder;
                const std::string listBytes = ReadBytes(JoinPath(workFolder, kUpdateList));
                for (std::string_view line : TextLines(listBytes)) {
                    if (line.empty()) {
                        continue;
                    }
                    const std::string name = UpdateListField(line, 0);
                    const std::string fileName = UpdateListField(line, 1);
                    const std::string folder = UpdateListField(line, 2);
                    const std::string archive = UpdateListField(line, 3);
                    // The message is built before validation, so a bad name and a later failed
                    // download report the same text.
                    const std::string notFetched = NotFetchedText(folder, archive, ftpHost);
                    if (!IsBareFileName(fileName) || !IsBareFileName(archive)) {
                        throw Exception(notFetched);
                    }
                    // ftpFolder starts empty and records the last folder entered, so consecutive
                    // entries in one folder need a single ChangeDir.
                    if (folder != ftpFolder) {
                        agFTP.ChangeDir(folder);
                        ftpFolder = folder;
                    }
                    // The build taken from the archive's name is compared with the installed
                    // build; entries that are not newer are logged and skipped.
                    if (EntryNotNewer(VersionCheck, EntryBuild(archive),
                                      InstalledEntryBuild(names, name, fileName))) {
                        Log("Novejša verzija ne obstaja: '" + WindowsTextToUtf8(name) + "'!");
                        continue;
                    }
                    CheckStop();
                    try {
                        const std::string zipFile = JoinPath(workFolder, archive);
                        agFTP.Download(archive, zipFile);
                        const int status = UnpackUntrusted(MhZip, zipFile, workFolder);
                        FlushStatus();
                        if (status != kZipOk) {
                            throw Exception("PkUnZip: " + std::to_string(status) +
                                            " unziping file: " + archive);
                        }
                        Log("Nova verzija: '" + WindowsTextToUtf8(name) + "'.");
                        // The archive is deleted only after a successful unpack; otherwise the
                        // catch rethrows and the outer handler empties the whole work folder.
                        std::filesystem::remove(zipFile);
                    } catch (const std::exception&) {
                        // Checking for a stop first makes a stop request end with its own reason
                        // instead of the not-fetched message.
                        CheckStop();
                        throw Exception(notFetched);
                    }
                }

                try {
                    agFTP.Logout();
                } catch (const std::exception&) {
                }
                if (dialUp) {
                    try {
                        agRas.HangUp();
                    } catch (const std::exception& e) {
                        throw Exception(std::string("HangUp (\"") + e.what() + "\")");
                    }
                }
                // Files move to the update folder only after all entries have been handled and the
                // connection is closed.
                if (!MoveFolderFiles(JoinPath(workFolder, "*.*"), JoinPath(updates, "*.*"))) {
                    throw Exception("Prepis prenešenih novosti iz mape:'" + workFolder +
                                    "' v mapo:'" + updates + "' ni mogoč!");
                }
                std::error_code ec2;
                // Removal fails on a folder that still holds files, so leftovers are reported as
                // an error.
                if (!std::filesystem::remove(workFolder, ec2)) {
                    throw Exception("Brisanje delovne mape za prenos novosti iz strežnika ni "
                                    "mogoče!\r\nDelovna mapa:'" +
                                    workFolder + "'");
                }
                return true;
            } catch (...) {
                if (!workFolder.empty()) {
                    DeleteFolderFiles(JoinPath(workFolder, "*.*"));
                    std::error_code ec;
                    std::filesystem::remove(workFolder, ec);
                }
                // A wait cancelled on request says why, not "Operation has been canceled".
                CheckStop();
                // Rethrowing lets RunStep report the failure after the cleanup.
                throw;
            }
        },
        "Konec: Prenos novosti iz strežnika");
    Repaint();
    return result;
}

} // namespace obnovnik
