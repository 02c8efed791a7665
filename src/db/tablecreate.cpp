/*
 * Creates an empty SQLite table file at a path, replacing any file already there. CreateTableFile
 * checks the field list with CheckDefinition, creates a temporary file next to the target with
 * mkstemp, and runs the CREATE TABLE text from CreateStatement in it. It then removes the target's
 * leftover journal files and renames the temporary file over the target. TempTableFile deletes the
 * temporary file and its journal on every exit except the one where keep() was called after a
 * successful rename, so a failure at any step leaves the old file untouched.
 */
#include "db/tablecreate.h"

#include "db/fieldvalue.h"
#include "db/sqlite_handle.h"
#include "db/tablefile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace obnovnik {

namespace {

// Removes the temporary file unless it was renamed into place.
class TempTableFile {
public:
    explicit TempTableFile(std::string path) : path_(std::move(path)) {}
    // The "-journal" file is the one SQLite may have left beside the temporary database.
    ~TempTableFile() {
        if (!kept_) {
            unlink(path_.c_str());
            unlink((path_ + "-journal").c_str());
        }
    }
    TempTableFile(const TempTableFile&) = delete;
    TempTableFile& operator=(const TempTableFile&) = delete;
    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

// Example: table "T", fields a (required) and b, key "a" gives CREATE TABLE "T" ("a" <ColumnType>
// NOT NULL, "b" <ColumnType>, PRIMARY KEY ("a")).
std::string CreateStatement(const std::string& table, const std::vector<TFieldDef>& fields,
                            std::string_view primaryKey) {
    std::string sql = "CREATE TABLE " + QuoteIdentifier(table) + " (";
    for (size_t i = 0; i < fields.size(); ++i) {
        sql += (i == 0 ? "" : ", ") + QuoteIdentifier(fields[i].Name) + " " +
               ColumnType(fields[i]) + (fields[i].Required ? " NOT NULL" : "");
    }
    if (!primaryKey.empty()) {
        sql += ", PRIMARY KEY (" + QuoteIdentifier(primaryKey) + ")";
    }
    return sql + ")";
}

// The first broken rule throws: at least one field, every field named, string fields with Size of
// at least 1, no two names equal by SameFieldName, and a key that is empty or names one of the
// fields.
void CheckDefinition(const std::string& path, const std::vector<TFieldDef>& fields,
                     std::string_view primaryKey) {
    const auto fail = [&](const std::string& why) {
        throw ELocalTable("Tabele '" + path + "' ni mogoče ustvariti: " + why);
    };
    if (fields.empty()) {
        fail("ni podanih polj.");
    }
    // An empty key counts as found, and CreateStatement then writes no PRIMARY KEY clause.
    bool keyFound = primaryKey.empty();
    for (size_t i = 0; i < fields.size(); ++i) {
        const TFieldDef& field = fields[i];
        if (field.Name.empty()) {
            fail("polje brez imena.");
        }
        if (field.Type == TFieldType::String && field.Size < 1) {
            fail("polje '" + field.Name + "' nima dolžine.");
        }
        // Each field is compared only with the fields before it, so a duplicate is reported at its
        // second occurrence.
        for (size_t j = 0; j < i; ++j) {
            if (SameFieldName(fields[j].Name, field.Name)) {
                fail("polje '" + field.Name + "' je podano dvakrat.");
            }
        }
        keyFound = keyFound || SameFieldName(field.Name, primaryKey);
    }
    if (!keyFound) {
        fail("ključ '" + std::string(primaryKey) + "' ni med polji.");
    }
}

} // namespace

void CreateTableFile(const std::string& path, const std::vector<TFieldDef>& fields,
                     std::string_view primaryKey) {
    // A path such as "/tmp/.db" has an empty base name before the dot and ends here.
    const std::string table = TableNameOfFile(path);
    if (table.empty()) {
        throw ELocalTable("Tabele '" + path + "' ni mogoče ustvariti: ni imena tabele.");
    }
    CheckDefinition(path, fields, primaryKey);

    // Built aside and renamed into place: a failure leaves the old file as it was, and a
    // planted link in a shared folder is replaced, never followed.
    std::string pattern = path + ".XXXXXX";
    // mkstemp overwrites the trailing XXXXXX in the string's own buffer and creates the file, so
    // afterwards pattern holds the real name.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        throw ELocalTable("Tabele '" + path + "' ni mogoče ustvariti: " + std::strerror(errno) +
                          ".");
    }
    // Only the name is kept; SQLite opens the file itself and treats a zero-length file as an
    // empty database, which is why READWRITE without CREATE is enough.
    close(fd);
    TempTableFile temp(pattern);
    {
        int rc = SQLITE_OK;
        // The connection lives only inside this block, so it is closed before the rename.
        SqliteDb db = OpenSqlite(temp.path(), SQLITE_OPEN_READWRITE, rc);
        if (rc == SQLITE_OK) {
            rc = sqlite3_exec(db.get(), CreateStatement(table, fields, primaryKey).c_str(), nullptr,
                              nullptr, nullptr);
        }
        // SqliteMessage also copes with a null handle, which the open may leave on failure.
        if (rc != SQLITE_OK) {
            throw ELocalTable("Tabele '" + path +
                              "' ni mogoče ustvariti: " + SqliteMessage(db.get()) + ".");
        }
    }
    // A journal left by the replaced file would be played back into the new one.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        unlink((path + suffix).c_str());
    }
    // The temporary file sits in the same folder as path, so the rename stays on one file system.
    if (rename(temp.path().c_str(), path.c_str()) != 0) {
        throw ELocalTable("Tabele '" + path + "' ni mogoče ustvariti: " + std::strerror(errno) +
                          ".");
    }
    // The destructor stops removing the temporary file only once the rename has succeeded.
    temp.keep();
}

} // namespace obnovnik
