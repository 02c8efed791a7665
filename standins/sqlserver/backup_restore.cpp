#include "backup_restore.h"

#include "share_map.h"
#include "sql_error.h"
#include "sqlite_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace obnovnik::standin {

namespace fs = std::filesystem;

namespace {

// Sizes are reported in 8192-byte pages.
constexpr uintmax_t kPageBytes = 8192;

// The Windows error that SQL Server would show for errno, with its text.
std::string OsError(int error) {
    // Only these errno values get their own text; every other one reads as access denied.
    switch (error) {
    case ENOENT:
        return "2(The system cannot find the file specified.)";
    case ENOTDIR:
        return "3(The system cannot find the path specified.)";
    case ENOSPC:
        return "112(There is not enough space on the disk.)";
    case EBUSY:
        return "32(The process cannot access the file because it is being used by another "
               "process.)";
    default:
        return "5(Access is denied.)";
    }
}

SqlMessage Terminating(const char* verb) {
    return {3013, 1, 16, std::string(verb) + " DATABASE is terminating abnormally."};
}

// Each device failure is the pair 3201, then 3013.
SqlFailure DeviceError(const std::string& device, const std::string& osError, const char* verb) {
    return SqlFailure(std::vector<SqlMessage>{
        {3201, 1, 16,
         "Cannot open backup device '" + device + "'. Operating system error " + osError + "."},
        Terminating(verb)});
}

SqlFailure DeviceError(const std::string& device, int error, const char* verb) {
    return DeviceError(device, OsError(error), verb);
}

// The file behind a device path; a UNC path reaches only the shares given with --share.
fs::path DeviceFile(const SessionState& session, const std::string& device, const char* verb) {
    // Without a share match, the device is resolved as a local path. A share that reports an OS
    // error fails with that text as given.
    const auto share = ReachShare(session.server.options.shares, device);
    if (!share) {
        return session.server.folder.DevicePath(device);
    }
    if (!share->osError.empty()) {
        throw DeviceError(device, share->osError, verb);
    }
    return share->path;
}

// A missing folder on the way reads as "path not found", as on Windows.
int PathError(const fs::path& path, int error) {
    std::error_code ignored;
    // ENOENT with a missing parent folder becomes ENOTDIR, which OsError shows as error 3, path
    // not found.
    if (error == ENOENT && !fs::exists(path.parent_path(), ignored)) {
        return ENOTDIR;
    }
    return error;
}

// Copies the whole SQLite database `from` into `to` in one read transaction.
bool CopyDatabase(sqlite3* from, sqlite3* to) {
    sqlite3_backup* raw = sqlite3_backup_init(to, "main", from, "main");
    if (!raw) {
        return false;
    }
    std::unique_ptr<sqlite3_backup, SqliteCloser> backup(raw);
    // The source's busy timeout waits out a writer; one step copies every page.
    return sqlite3_backup_step(backup.get(), -1) == SQLITE_DONE &&
           sqlite3_backup_finish(backup.release()) == SQLITE_OK;
}

void Report(TokenWriter& out, const char* verb, const std::string& name, uintmax_t bytes,
            std::chrono::steady_clock::duration elapsed) {
    // Pages are rounded up: 8193 bytes make 2 pages, and 0 bytes make 0.
    const uintmax_t pages = (bytes + kPageBytes - 1) / kPageBytes;
    double seconds = std::chrono::duration<double>(elapsed).count();
    // A 1 ms floor keeps the MB/sec division finite.
    seconds = seconds < 0.001 ? 0.001 : seconds;
    out.Info(InformationMessage(4035, 1,
                                "Processed " + std::to_string(pages) + " pages for database '" +
                                    name + "', file '" + name + "' on file 1."));
    char tail[96];
    // For example, 8388608 bytes in 0.5 s print as 16.000 MB/sec.
    std::snprintf(tail, sizeof tail, " pages in %.3f seconds (%.3f MB/sec).", seconds,
                  static_cast<double>(bytes) / 1048576.0 / seconds);
    out.Info(InformationMessage(3014, 1,
                                std::string(verb) + " DATABASE successfully processed " +
                                    std::to_string(pages) + tail));
}

// A temporary file beside `target`; removed unless Keep() renamed it into place.
class TempFile {
public:
    // mkstemp fills in the XXXXXX. The descriptor is closed at once because SQLite opens the file
    // by its path. On failure, errno is kept and made_ stays false.
    explicit TempFile(const fs::path& target) : path_(target.string() + ".XXXXXX") {
        std::string pattern = path_.string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            error_ = errno;
            return;
        }
        ::close(fd);
        path_ = pattern;
        made_ = true;
    }
    ~TempFile() {
        if (made_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
            // SQLite may leave a rollback journal beside the file, and it goes too.
            fs::remove(path_.string() + "-journal", ignored);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool Made() const { return made_; }
    int Error() const { return error_; }
    const fs::path& Path() const { return path_; }
    // Renames the file over `target`; returns errno, 0 on success.
    int MoveTo(const fs::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            return errno;
        }
        // After the rename, the destructor must not delete what is now the target.
        made_ = false;
        return 0;
    }

private:
    fs::path path_;
    bool made_ = false;
    int error_ = 0;
};

} // namespace

void BackupDatabase(SessionState& session, const std::string& name, const std::string& device,
                    TokenWriter& out) {
    const auto start = std::chrono::steady_clock::now();
    // Find matches without regard to case; *found is the stored spelling used in the report.
    const auto found = session.server.folder.Find(name);
    if (!found) {
        throw SqlFailure(
            std::vector<SqlMessage>{DatabaseDoesNotExist(name), Terminating("BACKUP")});
    }
    const fs::path target = DeviceFile(session, device, "BACKUP");
    // Such a target would be replaced by the rename, so it is refused as busy, error 32.
    if (session.server.folder.HoldsDatabaseFile(target)) {
        // Renaming a copy over a live database file would cut off its open sessions' writes.
        throw DeviceError(device, EBUSY, "BACKUP");
    }
    TempFile temp(target);
    if (!temp.Made()) {
        throw DeviceError(device, PathError(target, temp.Error()), "BACKUP");
    }
    std::string error;
    SqliteDb source = OpenSqlite(session.server.folder.FileOf(*found).c_str(),
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, error);
    SqliteDb copy;
    if (source) {
        // The read side waits up to 5000 ms for a writer to finish.
        sqlite3_busy_timeout(source.get(), 5000);
        copy = OpenSqlite(temp.Path().c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, error);
    }
    // error carries text only from a failed open; a failed copy leaves it empty.
    if (!source || !copy || !CopyDatabase(source.get(), copy.get())) {
        throw SqlFailure(std::vector<SqlMessage>{
            {3202, 1, 16, "Write on '" + device + "' failed: " + error}, Terminating("BACKUP")});
    }
    // The copy's connection is closed before its file is renamed.
    copy.reset();
    if (const int failed = temp.MoveTo(target); failed != 0) {
        throw DeviceError(device, failed, "BACKUP");
    }
    std::error_code sizeError;
    const uintmax_t bytes = fs::file_size(target, sizeError);
    // A size that cannot be read reports 0 pages and does not fail a backup that is already in
    // place.
    Report(out, "BACKUP", *found, sizeError ? 0 : bytes, std::chrono::steady_clock::now() - start);
}

namespace {

// Holds RESTORE's claim on a database until the restore ends.
class ExclusiveClaim {
public:
    // It is constructed only after the claim is granted, so it never releases a claim that was not
    // taken.
    ExclusiveClaim(SessionRegistry& registry, std::string database)
        : registry_(registry), database_(std::move(database)) {}
    ~ExclusiveClaim() { registry_.Release(database_); }
    ExclusiveClaim(const ExclusiveClaim&) = delete;
    ExclusiveClaim& operator=(const ExclusiveClaim&) = delete;

private:
    SessionRegistry& registry_;
    std::string database_;
};

// An empty or foreign file would open as an empty database; only a real one is restored.
bool HasSqliteHeader(const fs::path& path) {
    // The 16-byte compare includes the terminating NUL, which matches the 16-byte header string of
    // a SQLite file.
    static constexpr char kMagic[] = "SQLite format 3";
    char head[sizeof kMagic] = {};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return got == sizeof head && std::equal(head, head + sizeof head, kMagic);
}

} // namespace

void RestoreDatabase(SessionState& session, const std::string& name, const std::string& device,
                     TokenWriter& out) {
    const auto start = std::chrono::steady_clock::now();
    if (!DatabaseFolder::IsValidName(name)) {
        throw SqlFailure(std::vector<SqlMessage>{
            {3234, 2, 16, "Logical file '" + name + "' is not part of database '" + name + "'."},
            Terminating("RESTORE")});
    }
    // An existing database keeps its stored spelling; a new one takes the name as given.
    const std::string target = session.server.folder.Find(name).value_or(name);
    switch (session.server.registry.ClaimExclusive(session.spid, target)) {
    case SessionRegistry::Claim::Granted:
        break;
    case SessionRegistry::Claim::InUse:
        throw SqlFailure(std::vector<SqlMessage>{
            {3101, 1, 16, "Exclusive access could not be obtained because the database is in use."},
            Terminating("RESTORE")});
    case SessionRegistry::Claim::InUseBySelf:
        throw SqlFailure(std::vector<SqlMessage>{
            {3102, 1, 16,
             "RESTORE cannot process database '" + target +
                 "' because it is in use by this session. It is recommended that the master "
                 "database be used when performing this operation."},
            Terminating("RESTORE")});
    }
    // From here on, every exit, thrown or not, releases the claim.
    ExclusiveClaim claim(session.server.registry, target);

    const fs::path from = DeviceFile(session, device, "RESTORE");
    std::error_code kindError;
    const bool folder = fs::is_directory(from, kindError);
    if (::access(from.c_str(), R_OK) != 0 || folder) {
        // A folder is reported as access denied, error 5.
        const int failed = folder ? EACCES : errno;
        throw DeviceError(device, PathError(from, failed), "RESTORE");
    }
    // Header, open and integrity failures all throw this one message pair, 3241 then 3013.
    const SqlFailure damaged(std::vector<SqlMessage>{
        {3241, 0, 16,
         "The media family on device '" + device +
             "' is incorrectly formed. SQL Server cannot process this media family."},
        Terminating("RESTORE")});
    if (!HasSqliteHeader(from)) {
        throw damaged;
    }
    std::string error;
    SqliteDb source = OpenSqlite(from.c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, error);
    if (!source) {
        throw damaged;
    }
    {
        sqlite3_stmt* raw = nullptr;
        // quick_check returns a single row "ok" when it finds no problems. A failed prepare leaves
        // raw null, which the next check rejects.
        sqlite3_prepare_v2(source.get(), "PRAGMA quick_check", -1, &raw, nullptr);
        SqliteStatement check(raw);
        if (!check || sqlite3_step(check.get()) != SQLITE_ROW ||
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0))) !=
                "ok") {
            throw damaged;
        }
    }
    const fs::path file = session.server.folder.FileOf(target);
    TempFile temp(file);
    SqliteDb copy;
    // When the temporary file could not be made, copy stays empty and the failure is reported as
    // 3203.
    if (temp.Made()) {
        copy = OpenSqlite(temp.Path().c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, error);
    }
    if (!copy || !CopyDatabase(source.get(), copy.get())) {
        throw SqlFailure(std::vector<SqlMessage>{
            {3203, 1, 16, "Read on '" + device + "' failed: " + error}, Terminating("RESTORE")});
    }
    copy.reset();
    // Journals of the old file must not be applied to the new one.
    std::error_code ignored;
    // The journals are removed only after a successful copy, so a failed restore leaves the old
    // file and its journals as they were.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        fs::remove(file.string() + suffix, ignored);
    }
    // The rename replaces the old file in one step.
    if (const int failed = temp.MoveTo(file); failed != 0) {
        throw DeviceError(device, failed, "RESTORE");
    }
    std::error_code sizeError;
    const uintmax_t bytes = fs::file_size(file, sizeError);
    Report(out, "RESTORE", target, sizeError ? 0 : bytes, std::chrono::steady_clock::now() - start);
}

} // namespace obnovnik::standin
