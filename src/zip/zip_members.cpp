/*
 * Lists member names for callers that only need to know what an archive holds.
 */
#include "zip/zip_members.h"

#include "zip/zip_handles.h"
#include "zip/zip_read.h"

namespace obnovnik {

std::vector<std::string> ZipMemberNames(const std::string& archive) {
    std::vector<std::string> names;
    try {
        const ZipArchivePtr za = OpenForReading(archive);
        const zip_int64_t count = zip_get_num_entries(za.get(), 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            // Entries whose name libzip cannot give are skipped.
            if (const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0)) {
                names.emplace_back(name);
            }
        }
    } catch (const std::exception&) {
        // Any std::exception yields an empty list, never a partial one.
        names.clear();
    }
    return names;
}

} // namespace obnovnik
