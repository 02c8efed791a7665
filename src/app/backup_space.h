#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace obnovnik {

// The most a backup set needs at once in the backup folder, by part, in bytes.
struct TBackupEstimate {
    uint64_t Programs = 0; // the program folder's "*.exe" and "*.dll", as if they did not compress
    uint64_t Updates = 0;  // the update folder's files, likewise
    // The databases' backup files at their data's size, plus the day's database archive, which
    // is rewritten beside the old one as each backup is added.
    uint64_t Data = 0;
    uint64_t Total() const { return Programs + Updates + Data; }
};

// The sizes of the regular files directly in a folder whose names match one of the patterns
// (Windows name patterns); 0 for a folder that cannot be read.
uint64_t MatchingFilesSize(const std::string& folder, const std::vector<std::string>& patterns);

// The size of a file; 0 when there is none.
uint64_t FileSizeOrZero(const std::string& path);

// The space free to this user on the file system of a folder (of its nearest existing parent
// when it is not made yet); nothing when it cannot be learned.
std::optional<uint64_t> FreeBytes(const std::string& folder);

// Bytes as whole megabytes, rounded up (a need) or down (a free space).
std::string MegabytesUp(uint64_t bytes);
std::string MegabytesDown(uint64_t bytes);

// The backup's refusal when what it needs does not fit in the backup folder's free space.
std::string BackupSpaceShortage(uint64_t need, uint64_t free, const std::string& backupFolder);

} // namespace obnovnik
