#include "app/backup_space.h"
#include "app/paths.h"
#include "app/sqlfunkcije.h"
#include "app/tmain.h"
#include "platform/unc_path.h"

namespace obnovnik {

uint64_t TMain::DatabaseUsedBytes(const std::string& mode) {
    uint64_t bytes = 0;
    try {
        SelectDatabase(mode);
        Database.Connect();
        bytes = SqlDatabaseUsedBytes(Database).value_or(0);
    } catch (const std::exception&) {
        // The backup itself reports a database it cannot reach, in its own words.
    }
    DisconnectQuietly();
    return bytes;
}

TBackupEstimate TMain::EstimateBackup(const std::string& prefix) {
    TBackupEstimate estimate;
    if (cbShraniPrograme.Checked()) {
        estimate.Programs = MatchingFilesSize(fPotDoPrograma.Text(), {"*.exe", "*.dll"});
        estimate.Updates = MatchingFilesSize(fPotDoTempa.Text(), {"*.*"});
    }
    if (cbShraniPodatke.Checked()) {
        uint64_t used = 0;
        if (!tbPodjetje.Active()) {
            used = DatabaseUsedBytes("DSN");
        } else {
            for (tbPodjetje.First(); !tbPodjetje.Eof(); tbPodjetje.Next()) {
                used += DatabaseUsedBytes("ATR");
            }
        }
        // While the last backup is added, its file, the old archive (grown by the earlier ones)
        // and the new one are all there.
        uint64_t archive = 0;
        try {
            archive = FileSizeOrZero(BackupFile(prefix + DateStamp + "Podatki.ZIP"));
        } catch (const std::exception&) {
            // A folder the workstation cannot reach: the backup says so in its own words.
        }
        estimate.Data = archive + 2 * used;
    }
    return estimate;
}

std::optional<uint64_t> TMain::BackupFolderFreeBytes() const {
    try {
        return FreeBytes(WorkstationPath(fPotZaBackup.Text()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void TMain::CheckBackupSpace(const std::string& prefix) {
    const uint64_t need = EstimateBackup(prefix).Total();
    const std::optional<uint64_t> free = BackupFolderFreeBytes();
    if (free && need > *free) {
        throw Exception(BackupSpaceShortage(need, *free, fPotZaBackup.Text()));
    }
}

} // namespace obnovnik
