#include "app/backup_record.h"

#include "platform/file_rewrite.h"

#include <initializer_list>
#include <sys/stat.h>
#include <utility>

namespace obnovnik {

namespace {

// The backups hold the site's data: their record is no one else's business either.
const FileKind kRecordFile{.qualifier = "", .newMode = 0640, .keptMode = 07777};

constexpr char kPrefix[] = "DB;";
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// The line end of the file's last line; CR LF, as the Windows program wrote it, when the file
// has none yet.
std::string LineEndOf(const std::string& bytes) {
    const size_t lf = bytes.rfind('\n');
    if (lf == std::string::npos || (lf > 0 && bytes[lf - 1] == '\r')) {
        return "\r\n";
    }
    return "\n";
}

// The bytes with `line` added as a line of its own.
std::string WithLine(std::string bytes, const std::string& line) {
    if (bytes.ends_with('\r')) {
        bytes += '\n'; // a CR LF cut short
    }
    const std::string end = LineEndOf(bytes);
    if (!bytes.empty() && !bytes.ends_with('\n')) {
        bytes += end;
    }
    return bytes + line + end;
}

void CheckFields(const std::string& path, const TBackupRecord& record) {
    for (const std::string* field :
         {&record.Server, &record.Database, &record.BackupFile, &record.LocalPath}) {
        if (field->find_first_of(";\r\n") != std::string::npos) {
            throw EFileIo("Zapisa varnostne kopije ni mogoče dodati v datoteko '" + path +
                          "', ker '" + *field + "' vsebuje znak ';' ali konec vrstice.");
        }
    }
}

} // namespace

std::string BackupRecordLine(const TBackupRecord& record) {
    return kPrefix + record.Server + ";" + record.Database + ";" + record.BackupFile + ";" +
           record.LocalPath + ";";
}

std::optional<TBackupRecord> ParseBackupRecordLine(const std::string& line) {
    if (!line.starts_with(kPrefix)) {
        return std::nullopt;
    }
    TBackupRecord record;
    std::string rest = line.substr(sizeof kPrefix - 1);
    if (rest.ends_with('\r')) {
        rest.pop_back();
    }
    size_t start = 0;
    for (std::string* field :
         {&record.Server, &record.Database, &record.BackupFile, &record.LocalPath}) {
        const size_t semicolon = rest.find(';', start);
        *field = rest.substr(start, semicolon == std::string::npos ? std::string::npos
                                                                   : semicolon - start);
        if (semicolon == std::string::npos) {
            break;
        }
        start = semicolon + 1;
    }
    return record;
}

std::vector<TBackupRecord> ReadBackupRecords(const std::string& path) {
    std::string bytes;
    struct stat st {};
    std::vector<TBackupRecord> records;
    if (!ReadWholeFile(path, "", bytes, st)) {
        return records;
    }
    // A copy saved by Notepad begins with a byte order mark.
    for (size_t start = bytes.starts_with(kUtf8Bom) ? sizeof kUtf8Bom - 1 : 0;
         start < bytes.size();) {
        const size_t lf = bytes.find('\n', start);
        const size_t end = lf == std::string::npos ? bytes.size() : lf;
        if (auto record = ParseBackupRecordLine(bytes.substr(start, end - start))) {
            records.push_back(std::move(*record));
        }
        start = end + 1;
    }
    return records;
}

void AppendBackupRecord(const std::string& path, const TBackupRecord& record) {
    CheckFields(path, record);
    FileRewrite rewrite(path, kRecordFile);
    rewrite.Commit(WithLine(rewrite.Bytes(), BackupRecordLine(record)));
}

} // namespace obnovnik
