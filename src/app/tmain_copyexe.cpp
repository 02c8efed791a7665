/*
 * Installs newer programs from the update folder into the program folder. PrepareProgramTable
 * gives an empty local table OBProgrami: it empties an open one, or creates one in a private
 * temporary folder. DoCopyExe makes two passes. The first reads the update list and stores one row
 * per program with its old and new builds and a T/F mark for copying. The second copies every
 * marked file and logs each outcome. Both passes run inside RunStep between start and end log
 * messages. A false result means the list was missing or at least one program failed.
 */
#include "app/listed_file.h"
#include "app/paths.h"
#include "app/private_folder.h"
#include "app/stdproc.h"
#include "app/tmain.h"
#include "app/update_list.h"
#include "db/localquery.h"
#include "db/odbctext.h"
#include "platform/file_install.h"
#include "platform/fileversion.h"
#include "platform/windows_text.h"
#include "zip/zip_folder_index.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace obnovnik {

void TMain::PrepareProgramTable() {
    // An open table is reused: a query on its folder deletes all rows and the table is refreshed,
    // so each run starts empty.
    if (tbProgrami.Active()) {
        TLocalQuery query;
        query.DatabaseName = programTableFolder_->Path();
        query.SQL = "DELETE FROM OBProgrami";
        query.ExecSQL();
        tbProgrami.Refresh();
        return;
    }
    // A folder of our own: a fixed name in the shared temporary folder could be another user's
    // link, and creating the table would then overwrite whatever it points at.
    if (!programTableFolder_) {
        // Created on first use and kept in the member, so later runs use the same folder.
        programTableFolder_ = std::make_unique<TPrivateFolder>(TempFolderPath(), "obnovnik-");
    }
    tbProgrami.DatabaseName = programTableFolder_->Path();
    tbProgrami.TableName = "OBProgrami";
    tbProgrami.CreateTable({{"Program", TFieldType::String, 255, true},
                            {"Nadgradi", TFieldType::String, 1, true},
                            {"Filename", TFieldType::String, 255, true},
                            {"BuildOld", TFieldType::String, 10, true},
                            {"BuildNew", TFieldType::String, 10, true}},
                           "Program");
    tbProgrami.Open();
}

bool TMain::DoCopyExe() {
    const bool copied = RunStep(
        "Začetek: Nadgradnja programov",
        [&] {
            PrepareProgramTable();
            const std::string programs = fPotDoPrograma.Text();
            const std::string updates = fPotDoTempa.Text();
            FolderIndex names;
            // Find gives the list's name as it is stored in the folder, or empty when there is
            // none; then nothing is copied and the step fails.
            const std::string list = names.Find(updates, kUpdateList);
            if (list.empty()) {
                Log("Ni podatkov o novostih: '" + JoinPath(updates, kUpdateList) + "'!");
                return false;
            }
            bool result = true;
            std::ifstream in(JoinPath(updates, list), std::ios::binary);
            if (!in) {
                throw Exception("Ne morem odpreti datoteke '" + JoinPath(updates, list) + "'.");
            }
            for (std::string line; std::getline(in, line);) {
                // Lines ending in CRLF lose the carriage return so the last field carries no stray
                // character.
                if (line.ends_with('\r')) {
                    line.pop_back();
                }
                // The list is saved as the maker's server sent it, in Windows-1250.
                const std::string program = WindowsTextToUtf8(UpdateListField(line, 0));
                // An empty line gives an empty program name and is skipped; the entries named
                // OBNOVNIK and BAZOVNIK are skipped by name, comparing ASCII text without regard
                // to case.
                if (line.empty() || SameAsciiText(program, "OBNOVNIK") ||
                    SameAsciiText(program, "BAZOVNIK")) {
                    continue;
                }
                const std::string filename = UpdateListField(line, 1);
                // Only a bare file name is accepted; any other entry is logged as a failed upgrade
                // and the remaining entries still go on.
                if (!IsBareFileName(filename)) {
                    Log("Neuspešna nadgradnja : " + program);
                    result = false;
                    continue;
                }
                const std::string buildOld = FileBuild(LocatedFile(names, programs, filename));
                const std::string buildNew = FileBuild(LocatedFile(names, updates, filename));
                // Example: old build 120 and new build 121 copy; 121 and 121 copy only when the
                // installed build reads "0" or the version check is off.
                const bool copy = StrToIntSafe(buildNew) > StrToIntSafe(buildOld) ||
                                  buildOld == "0" || !VersionCheck;
                tbProgrami.Append();
                tbProgrami.SetFieldString("Program", program);
                tbProgrami.SetFieldString("Nadgradi", copy ? "T" : "F");
                tbProgrami.SetFieldString("Filename", filename);
                tbProgrami.SetFieldString("BuildOld", buildOld);
                tbProgrami.SetFieldString("BuildNew", buildNew);
                tbProgrami.Post();
            }
            // The copying pass comes after every row is stored, so all decisions are made before
            // any file changes.
            for (tbProgrami.First(); !tbProgrami.Eof(); tbProgrami.Next()) {
                if (tbProgrami.FieldAsString("Nadgradi") != "T") {
                    continue;
                }
                const std::string program = tbProgrami.FieldAsString("Program");
                const std::string filename = tbProgrami.FieldAsString("Filename");
                const std::string source = LocatedFile(names, updates, filename);
                const std::string target = LocatedFile(names, programs, filename);
                // A missing source is a failed copy, not a foreign program.
                std::error_code ec;
                // Suitability is checked only for a source that exists; a missing source goes on
                // to InstallFileCopy, and its failure is logged as a failed upgrade.
                if (std::filesystem::is_regular_file(source, ec) &&
                    !MayReplaceProgram(target, source)) {
                    Log("Obvestilo: '" + target + "' ni program za ta sistem, zato ni nameščen.");
                    continue;
                }
                // Checking for a stop request before each file lets a stop end the step between
                // copies.
                CheckStop();
                try {
                    InstallFileCopy(source, target);
                } catch (const std::exception&) {
                    Log("Neuspešna nadgradnja : " + program);
                    result = false;
                    continue;
                }
                Log("Nova verzija: " + program + " (" + tbProgrami.FieldAsString("BuildOld") +
                    "->" + tbProgrami.FieldAsString("BuildNew") + ")");
            }
            return result;
        },
        "Konec: Nadgradnja programov", TFailureForm::Parenthesized);
    // Repainting after the step shows the log and status it left.
    Repaint();
    return copied;
}

} // namespace obnovnik
