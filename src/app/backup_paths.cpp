/*
 * Builds and trims path strings for the backup step; names split at either separator, since a path
 * may come from Windows or from here.
 */
#include "app/backup_paths.h"

#include "app/paths.h"
#include "platform/unc_path.h"

namespace obnovnik {

std::string BackupFolderEntry(const std::string& folder, const std::string& name) {
    return IsUncPath(folder) ? folder + "\\" + name : JoinPath(folder, name);
}

std::string BareFileName(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string WithoutTrailingSeparator(const std::string& folder) {
    // A size above 1 keeps a lone "/" as it is; only one separator goes, so "a//" becomes "a/".
    if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) {
        return folder.substr(0, folder.size() - 1);
    }
    return folder;
}

} // namespace obnovnik
