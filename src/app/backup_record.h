#pragma once

#include <optional>
#include <string>
#include <vector>

namespace obnovnik {

// One "DB;" line of the backup record file: "DB;" + server + ";" + database + ";" + backup file
// + ";" + local path + ";".
struct TBackupRecord {
    std::string Server;
    std::string Database;
    std::string BackupFile;
    std::string LocalPath;
};

// The line as it is written.
std::string BackupRecordLine(const TBackupRecord& record);

// The fields of a line that begins with "DB;" (split at ";", missing fields empty); nothing for
// any other line.
std::optional<TBackupRecord> ParseBackupRecordLine(const std::string& line);

// The file's "DB;" records in file order (oldest first); none when the file does not exist.
// Throws obnovnik::Exception with the system's reason when it exists but cannot be read.
std::vector<TBackupRecord> ReadBackupRecords(const std::string& path);

// Adds the record's line at the end of the file, keeping every line already there, in the
// line ends the file already uses (CR LF for a new file). Backups that append at the same
// time take turns, and a crash leaves the old file or the new one whole. A new file is not
// readable to others (0640); an existing one keeps its mode, owner and group. Throws
// obnovnik::Exception, also for a field holding ";" or a line break, which would not read back.
void AppendBackupRecord(const std::string& path, const TBackupRecord& record);

} // namespace obnovnik
