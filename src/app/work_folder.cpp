/*
 * Picks the first unused Download_n name in the update folder.
 */
#include "app/work_folder.h"

#include "app/paths.h"

#include <filesystem>
#include <system_error>

namespace obnovnik {

std::string FreeWorkFolder(const std::string& updates) {
    for (int n = 0;; ++n) {
        const std::string folder = JoinPath(updates, "Download_" + std::to_string(n));
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as taken; when the call
        // fails, exists gives false and the name counts as free.
        if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
            return folder;
        }
    }
}

} // namespace obnovnik
