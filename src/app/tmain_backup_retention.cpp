/*
 * Removes expired backup sets from the backup folder. It lists the folder's regular files, lets
 * ExpiredBackupFiles choose those older than BackupKeepDays counted from DateStamp, and deletes
 * each one, logging the result; failures only produce warnings.
 */
#include "app/backup_retention.h"
#include "app/tmain.h"
#include "platform/unc_path.h"

#include <filesystem>
#include <system_error>

namespace obnovnik {

void TMain::DeleteOldBackupSets() {
    const std::filesystem::path folder = WorkstationPath(fPotZaBackup.Text());
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // Stepping with an error code ends the loop with ec set instead of throwing.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code entryError;
        // An entry whose type cannot be read is skipped.
        if (it->is_regular_file(entryError)) {
            names.push_back(it->path().filename().string());
        }
    }
    if (ec) {
        // A set left a day longer does no harm; a backup that just succeeded stays a success.
        Log("Opozorilo: Mape za varnostne kopije '" + fPotZaBackup.Text() +
            "' ni mogoče pregledati, stare varnostne kopije ostanejo.");
        return;
    }
    for (const std::string& name : ExpiredBackupFiles(names, DateStamp, BackupKeepDays)) {
        std::error_code removeError;
        // remove gives false without an error when the file is already gone, and then nothing is
        // logged.
        if (std::filesystem::remove(folder / name, removeError)) {
            Log("Obvestilo: Izbrisana stara varnostna kopija '" + name + "'.");
        } else if (removeError) {
            Log("Opozorilo: Stare varnostne kopije '" + name + "' ni mogoče izbrisati.");
        }
    }
}

} // namespace obnovnik
