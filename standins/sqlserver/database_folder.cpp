/*
 * Maps database names to NAME.db files in one absolute folder, and the constructor ensures
 * master.db exists. Find first tries the exact file name, then scans the folder for a
 * case-insensitive match. List sorts the names on every call, and IdOf derives ids from that
 * order, so an id shifts when databases are added or removed. DevicePath and HoldsDatabaseFile
 * serve BACKUP and RESTORE.
 */
#include "database_folder.h"

#include "sql_error.h"
#include "sqlite_handle.h"
#include "tsql_lexer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace obnovnik::standin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".db";

} // namespace

// The folder is made absolute, so later paths do not depend on the working directory.
DatabaseFolder::DatabaseFolder(fs::path dir) : dir_(fs::absolute(std::move(dir))) {
    std::error_code ignored; // a folder that cannot be made fails below, with master.db
    fs::create_directories(dir_, ignored);
    if (!Find("master")) {
        std::string error;
        // Opening with SQLITE_OPEN_CREATE makes the file; the handle is dropped at once.
        if (!OpenSqlite(FileOf("master").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        error)) {
            throw std::runtime_error("cannot create master.db in " + dir_.string() + ": " + error);
        }
    }
}

std::optional<std::string> DatabaseFolder::Find(const std::string& name) const {
    if (!IsValidName(name)) {
        return std::nullopt;
    }
    std::error_code error;
    // The exact spelling is tried first, to avoid a scan.
    if (fs::is_regular_file(FileOf(name), error)) {
        return name;
    }
    // An unreadable folder sets error and yields no entries, so the name is not found.
    for (const auto& entry : fs::directory_iterator(dir_, error)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > kSuffix.size() && file.ends_with(kSuffix) &&
            entry.is_regular_file(error)) {
            const std::string stem = file.substr(0, file.size() - kSuffix.size());
            // The first match in directory order wins.
            if (EqualsIgnoreCase(stem, name)) {
                return stem;
            }
        }
    }
    return std::nullopt;
}

fs::path DatabaseFolder::FileOf(const std::string& name) const {
    return dir_ / (name + std::string(kSuffix));
}

bool DatabaseFolder::IsValidName(const std::string& name) {
    // At most 128 characters. A leading dot is refused, so "." and ".." cannot be names, and
    // separators and control characters are refused.
    if (name.empty() || name.size() > 128 || name.front() == '.') {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
}

void DatabaseFolder::Create(const std::string& name) const {
    // Find catches a name that differs only in case, which the exclusive open would not.
    if (Find(name)) {
        throw SqlFailure(SqlMessage{1801, 3, 16,
                                    "Database '" + name +
                                        "' already exists. Choose a different database name."});
    }
    // O_EXCL: of two sessions creating the same database, one gets 1801.
    const int fd = IsValidName(name)
                       ? ::open(FileOf(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
                       : -1;
    if (fd < 0 && errno == EEXIST) {
        throw SqlFailure(SqlMessage{1801, 3, 16,
                                    "Database '" + name +
                                        "' already exists. Choose a different database name."});
    }
    if (fd < 0) {
        throw SqlFailure(std::vector<SqlMessage>{
            {5105, 2, 16,
             "A file activation error occurred. The physical file name '" + FileOf(name).string() +
                 "' may be incorrect. Diagnose and correct additional errors, and retry the "
                 "operation."},
            {1802, 4, 16,
             "CREATE DATABASE failed. Some file names listed could not be created. Check related "
             "errors."}});
    }
    ::close(fd); // SQLite takes an empty file for an empty database
}

std::vector<std::string> DatabaseFolder::List() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_, error)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > kSuffix.size() && file.ends_with(kSuffix) &&
            entry.is_regular_file(error)) {
            const std::string stem = file.substr(0, file.size() - kSuffix.size());
            // master is held out of the sort and put first below.
            if (IsValidName(stem) && stem != "master") {
                names.push_back(stem);
            }
        }
    }
    std::sort(names.begin(), names.end());
    names.insert(names.begin(), "master");
    return names;
}

int DatabaseFolder::IdOf(const std::string& name) const {
    const auto names = List();
    const auto it = std::find(names.begin(), names.end(), name);
    // master and unknown names give 1. For {"master","a","b"}, "a" at index 1 gives 5 and "b"
    // gives 6.
    if (it == names.begin() || it == names.end()) {
        return 1;
    }
    return static_cast<int>(it - names.begin()) + 4;
}

bool DatabaseFolder::HoldsDatabaseFile(const fs::path& path) const {
    std::error_code error;
    // weakly_canonical resolves links and ".." in the existing part, so "data/../data/x.db" is
    // matched too.
    const fs::path file = fs::weakly_canonical(path, error);
    if (error || fs::weakly_canonical(dir_, error) != file.parent_path()) {
        return false;
    }
    const std::string name = file.filename().string();
    // Only files directly in the folder count, including the journal, WAL and shared-memory files.
    for (const char* suffix : {".db", ".db-journal", ".db-wal", ".db-shm"}) {
        if (name.ends_with(suffix)) {
            return true;
        }
    }
    return false;
}

fs::path DatabaseFolder::DevicePath(const std::string& device) const {
    std::string path = device;
    std::replace(path.begin(), path.end(), '\\', '/');
    // "C:\backups\x.bak" becomes the absolute "/backups/x.bak", while "x.bak" lies in the data
    // folder.
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        path.erase(0, 2);
    }
    const fs::path result(path);
    return result.is_absolute() ? result : dir_ / result;
}

} // namespace obnovnik::standin
