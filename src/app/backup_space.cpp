/*
 * Measures how much room a backup will take and how much it has, and words the refusal when the
 * need is larger. MatchingFilesSize and FileSizeOrZero add up file sizes and count anything
 * unreadable as 0, so an estimate never fails. FreeBytes asks statvfs for the free space, climbing
 * to an existing parent when the folder is not made yet. BackupSpaceShortage reports the need
 * rounded up and the free space rounded down, so neither looks more favourable than it is.
 */
#include "app/backup_space.h"

#include "platform/wildcard.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace obnovnik {

namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;

} // namespace

uint64_t MatchingFilesSize(const std::string& folder, const std::vector<std::string>& patterns) {
    uint64_t total = 0;
    std::error_code ec;
    // An unreadable or missing folder sets ec, the loop never runs and the result is 0; a failure
    // while stepping ends the loop with the sum so far.
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code entryError;
        // Directories, and entries whose status cannot be read, are skipped.
        if (!it->is_regular_file(entryError)) {
            continue;
        }
        const std::string name = it->path().filename().string();
        for (const std::string& pattern : patterns) {
            if (MatchesWildcard(name, pattern)) {
                const uintmax_t size = it->file_size(entryError);
                // A file that vanishes or cannot be sized between listing and sizing adds nothing.
                total += entryError ? 0 : size;
                // A file that matches several patterns is still counted only once.
                break;
            }
        }
    }
    return total;
}

uint64_t FileSizeOrZero(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

std::optional<uint64_t> FreeBytes(const std::string& folder) {
    std::filesystem::path at = folder.empty() ? "." : folder;
    for (;;) {
        struct statvfs fs {};
        if (::statvfs(at.c_str(), &fs) == 0) {
            // f_bavail counts the blocks free to unprivileged users in units of f_frsize: 1000
            // blocks of 4096 bytes give 4096000.
            return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
        }
        // Only a missing folder is climbed past; any other error, or a path with nothing left to
        // strip, gives nothing.
        if (errno != ENOENT || !at.has_relative_path() || at.parent_path() == at) {
            return std::nullopt;
        }
        at = at.parent_path();
    }
}

std::string MegabytesUp(uint64_t bytes) {
    // Adding kMegabyte - 1 before dividing rounds up: 1 byte gives 1 MB, and 1048577 bytes give 2
    // MB.
    return std::to_string((bytes + kMegabyte - 1) / kMegabyte) + " MB";
}

std::string MegabytesDown(uint64_t bytes) {
    // Integer division rounds down: 1048575 bytes show as 0 MB.
    return std::to_string(bytes / kMegabyte) + " MB";
}

std::string BackupSpaceShortage(uint64_t need, uint64_t free, const std::string& backupFolder) {
    return "Za varnostno kopijo bo potrebnih do " + MegabytesUp(need) +
           ", v mapi za varnostne kopije '" + backupFolder + "' pa je prostih le " +
           MegabytesDown(free) + ".";
}

} // namespace obnovnik
