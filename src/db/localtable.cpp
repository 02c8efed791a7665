/*
 * Keeps one SQLite table file open as an in-memory set of records with a cursor, and writes new
 * records back one at a time. Open checks the file, opens it read-only or read-write, reads the
 * columns and primary key through ReadSchema, and loads every row ordered by key and then rowid.
 * Appending works through a pending record: Append starts it, the SetField methods convert and
 * check each value against its field, and Post inserts it, reloads all rows and moves the cursor
 * onto the new row. First, Next, Eof and the FieldAs readers work only on the loaded copy; Refresh
 * reloads it.
 */
#include "db/localtable.h"

#include "db/characters.h"
#include "db/fieldvalue.h"
#include "db/sqlite_handle.h"
#include "db/tablecreate.h"
#include "db/tablefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace obnovnik {

namespace {

// The range of a 16-bit SMALLINT; values outside it are refused instead of being stored.
constexpr int64_t kSmallIntMin = -32768;
constexpr int64_t kSmallIntMax = 32767;

// A loaded record. The SQLite rowid identifies it across reloads, and its values are in field
// order.
struct Row {
    int64_t rowid = 0;
    std::vector<TFieldValue> values;
};

[[noreturn]] void ThrowEngine(sqlite3* db, const std::string& path, int rc) {
    // The primary code sits in the low byte of an extended code. A file that is not a database, or
    // is damaged, is reported as ETableMalformed; anything else is ELocalTable.
    const int primary = rc & 0xFF;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
        throw ETableMalformed("Datoteka '" + path + "' nima prave oblike tabele (" +
                              SqliteMessage(db) + ").");
    }
    throw ELocalTable("Napaka v tabeli '" + path + "': " + SqliteMessage(db) + ".");
}

SqliteStatement Prepare(sqlite3* db, const std::string& sql, const std::string& path) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    SqliteStatement statement(raw);
    if (rc != SQLITE_OK) {
        ThrowEngine(db, path, rc);
    }
    return statement;
}

std::string ValueText(const TFieldValue& value) {
    // Numbers print in decimal and text as stored. An empty value (monostate) gives an empty
    // string, so NULL reads the same as ''.
    if (const auto* number = std::get_if<int64_t>(&value)) {
        return std::to_string(*number);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return {};
}

TFieldValue ColumnValue(sqlite3_stmt* statement, int column) {
    // NULL and INTEGER keep their kind; every other storage class (REAL, TEXT, BLOB) is read back
    // as its text bytes.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return std::monostate{};
    case SQLITE_INTEGER:
        return static_cast<int64_t>(sqlite3_column_int64(statement, column));
    default:
        break;
    }
    const auto* text = sqlite3_column_text(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    // SQLite may return a null pointer for an empty value, which reads as empty text.
    if (text == nullptr) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

} // namespace

struct TLocalTable::Impl {
    SqliteDb db;
    std::string path;
    std::string table;
    bool readOnly = false;
    std::vector<TFieldDef> fields;
    std::vector<size_t> key; // field indexes in key order
    std::vector<Row> rows;
    // pos may equal rows.size(), which is the Eof position.
    size_t pos = 0;
    // The record being appended, one value per field, set between Append and Post.
    std::optional<std::vector<TFieldValue>> pending;

    [[noreturn]] void Fail(const std::string& what) const {
        throw ELocalTable(what + " (tabela '" + path + "')");
    }

    // The lookup ignores case and fails with ELocalTable for an unknown name.
    size_t FieldIndex(std::string_view name) const {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (SameFieldName(fields[i].Name, name)) {
                return i;
            }
        }
        Fail("Polje '" + std::string(name) + "' ne obstaja.");
    }

    const Row& Current() const {
        if (pos >= rows.size()) {
            Fail("Ni trenutnega zapisa.");
        }
        return rows[pos];
    }

    std::vector<TFieldValue>& Pending() {
        if (!pending) {
            Fail("Zapis ni bil dodan.");
        }
        return *pending;
    }

    // The pending record's value of a field, with the field.
    std::pair<TFieldValue&, const TFieldDef&> Slot(std::string_view name) {
        auto& values = Pending();
        const size_t index = FieldIndex(name);
        return {values[index], fields[index]};
    }

    void ReadSchema() {
        // The table is looked up without regard to case. Its stored name then replaces the one
        // taken from the file name, so later SQL uses the table's own spelling.
        auto find = Prepare(db.get(),
                            "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 "
                            "COLLATE NOCASE",
                            path);
        sqlite3_bind_text(find.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(find.get());
        // No table of that name in the file means the file is not one of these tables.
        if (rc == SQLITE_DONE) {
            throw ETableMalformed("Datoteka '" + path + "' nima prave oblike tabele (ni tabele '" +
                                  table + "').");
        }
        if (rc != SQLITE_ROW) {
            ThrowEngine(db.get(), path, rc);
        }
        table = ValueText(ColumnValue(find.get(), 0));

        auto info = Prepare(db.get(), "PRAGMA table_info(" + QuoteIdentifier(table) + ")", path);
        std::vector<std::pair<int64_t, size_t>> keyParts;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(info.get())) == SQLITE_ROW) {
            const auto* type = sqlite3_column_text(info.get(), 2);
            fields.push_back(FieldFromColumn(ValueText(ColumnValue(info.get(), 1)),
                                             type ? reinterpret_cast<const char*>(type) : "",
                                             sqlite3_column_int(info.get(), 3) != 0));
            if (const int64_t part = sqlite3_column_int64(info.get(), 5); part > 0) {
                keyParts.emplace_back(part, fields.size() - 1);
            }
        }
        if (step != SQLITE_DONE) {
            ThrowEngine(db.get(), path, step);
        }
        // Sorting by that position puts the fields in key order. For example, pk values 2 and 1 on
        // fields 0 and 3 give the key {3, 0}.
        std::sort(keyParts.begin(), keyParts.end());
        for (const auto& part : keyParts) {
            key.push_back(part.second);
        }
    }

    void Load() {
        // rowid comes first, so column i+1 holds field i.
        std::string sql = "SELECT rowid";
        for (const auto& field : fields) {
            sql += ", " + QuoteIdentifier(field.Name);
        }
        // Ordering by the key fields and then rowid gives a stable order; a table without a key
        // comes out in rowid order.
        sql += " FROM " + QuoteIdentifier(table) + " ORDER BY ";
        for (size_t index : key) {
            sql += QuoteIdentifier(fields[index].Name) + ", ";
        }
        sql += "rowid";
        auto select = Prepare(db.get(), sql, path);
        // Rows are collected into a fresh vector, so a failed read leaves the loaded rows as they
        // were.
        std::vector<Row> fresh;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            Row row;
            row.rowid = sqlite3_column_int64(select.get(), 0);
            for (size_t i = 0; i < fields.size(); ++i) {
                row.values.push_back(ColumnValue(select.get(), static_cast<int>(i + 1)));
            }
            fresh.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) {
            ThrowEngine(db.get(), path, rc);
        }
        rows = std::move(fresh);
    }

    // Finds a row by rowid after a reload. If the row is gone or no rowid is given, the fallback
    // index is used, limited to the row count, so at most Eof.
    void PositionOn(std::optional<int64_t> rowid, size_t fallback) {
        for (size_t i = 0; rowid && i < rows.size(); ++i) {
            if (rows[i].rowid == *rowid) {
                pos = i;
                return;
            }
        }
        pos = std::min(fallback, rows.size());
    }

    int64_t CheckSmallInt(const TFieldDef& field, int64_t number) const {
        if (number < kSmallIntMin || number > kSmallIntMax) {
            Fail("Vrednost " + std::to_string(number) + " ne sodi v polje '" + field.Name +
                 "' (od -32768 do 32767).");
        }
        return number;
    }

    TFieldValue FromText(const TFieldDef& field, std::string_view text) const {
        // Empty text is stored as no value whatever the field type, so Post then refuses it for a
        // required field.
        if (text.empty()) {
            return std::monostate{};
        }
        switch (field.Type) {
        case TFieldType::SmallInt: {
            int64_t number = 0;
            if (!ParseWholeNumber(text, number)) {
                Fail("'" + std::string(text) + "' ni celo število za polje '" + field.Name + "'.");
            }
            return CheckSmallInt(field, number);
        }
        case TFieldType::DateTime:
            if (!IsDateTimeText(text)) {
                Fail("'" + std::string(text) + "' ni datum in čas za polje '" + field.Name + "'.");
            }
            return std::string(text);
        case TFieldType::String:
            break;
        }
        // A String with a size is cut to that many characters, not bytes: "čevelj" in VARCHAR(3)
        // stores "čev".
        return field.Size > 0 ? CutToCharacters(text, static_cast<size_t>(field.Size))
                              : std::string(text);
    }
};

TLocalTable::TLocalTable() = default;
TLocalTable::~TLocalTable() = default;

std::string TLocalTable::FileName() const {
    return TableFilePath(DatabaseName, TableName);
}

void TLocalTable::Open() {
    // Opening an open table does nothing; the loaded rows and the cursor stay as they are.
    if (impl_) {
        return;
    }
    const std::string path = FileName();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // A missing file or path component gives ETableNotFound; other stat failures give
        // ELocalTable with the system's reason.
        if (errno == ENOENT || errno == ENOTDIR) {
            throw ETableNotFound("Tabela '" + path + "' ne obstaja.");
        }
        throw ELocalTable("Tabele '" + path + "' ni mogoče odpreti: " + std::strerror(errno) + ".");
    }
    if (S_ISDIR(st.st_mode)) {
        throw ETableMalformed("'" + path + "' je mapa, ne tabela.");
    }
    if (TableNameOfFile(path).empty()) {
        throw ETableMalformed("Datoteka '" + path +
                              "' nima prave oblike tabele (ni imena tabele).");
    }
    // The state is built in a local and moved in only after the schema and rows are read, so a
    // failure leaves the table closed.
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->table = TableNameOfFile(path);
    // Remembered so that Append refuses a table opened read-only.
    impl->readOnly = ReadOnly;
    int rc = SQLITE_OK;
    impl->db = OpenSqlite(path, ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, rc);
    if (rc != SQLITE_OK) {
        ThrowEngine(impl->db.get(), path, rc);
    }
    impl->ReadSchema();
    impl->Load();
    impl_ = std::move(impl);
}

TLocalTable::Impl& TLocalTable::Opened() const {
    if (!impl_) {
        throw ELocalTable("Tabela '" + FileName() + "' ni odprta.");
    }
    return *impl_;
}

void TLocalTable::Close() noexcept {
    impl_.reset();
}

bool TLocalTable::Active() const {
    return impl_ != nullptr;
}

void TLocalTable::CreateTable(const std::vector<TFieldDef>& fields, std::string_view primaryKey) {
    // The table is closed first, which drops the loaded rows and any pending record; it must be
    // opened again to use the new file.
    Close();
    CreateTableFile(FileName(), fields, primaryKey);
}

void TLocalTable::Append() {
    Impl& t = Opened();
    if (t.readOnly) {
        t.Fail("Tabela je odprta samo za branje.");
    }
    // A record still pending is posted before a new one starts, so its errors come out of this
    // call.
    if (t.pending) {
        Post();
    }
    // Each field starts with no value.
    t.pending.emplace(t.fields.size());
}

void TLocalTable::SetFieldString(std::string_view name, std::string_view text) {
    // Slot fails unless Append has started a record and the field exists.
    auto [slot, field] = Opened().Slot(name);
    slot = impl_->FromText(field, text);
}

void TLocalTable::SetFieldInteger(std::string_view name, int64_t number) {
    auto [slot, field] = Opened().Slot(name);
    // Numbers go into SmallInt fields with a range check, into String fields as decimal text cut
    // to the field size, and never into DateTime fields.
    if (field.Type == TFieldType::DateTime) {
        impl_->Fail("Polje '" + field.Name + "' ne sprejme števila.");
    }
    slot = field.Type == TFieldType::SmallInt ? TFieldValue(impl_->CheckSmallInt(field, number))
                                              : impl_->FromText(field, std::to_string(number));
}

void TLocalTable::SetFieldDateTime(std::string_view name,
                                   std::chrono::system_clock::time_point when) {
    auto [slot, field] = Opened().Slot(name);
    // Times go into DateTime fields, and into String fields as "YYYY-MM-DD HH:MM:SS" text cut to
    // the field size.
    if (field.Type == TFieldType::SmallInt) {
        impl_->Fail("Polje '" + field.Name + "' ne sprejme datuma in časa.");
    }
    slot = impl_->FromText(field, FormatDateTime(when));
}

void TLocalTable::Post() {
    Impl& t = Opened();
    // The pending record is taken and cleared before any check, so after a failed Post another
    // Append is needed.
    const std::vector<TFieldValue> values = std::move(t.Pending());
    t.pending.reset();
    for (size_t i = 0; i < values.size(); ++i) {
        if (t.fields[i].Required && std::holds_alternative<std::monostate>(values[i])) {
            t.Fail("Polje '" + t.fields[i].Name + "' mora imeti vrednost.");
        }
    }
    std::string columns;
    std::string marks;
    // Every field is inserted. Unset ones stay unbound, and an unbound parameter is NULL.
    for (size_t i = 0; i < t.fields.size(); ++i) {
        columns += (i == 0 ? "" : ", ") + QuoteIdentifier(t.fields[i].Name);
        marks += i == 0 ? "?" : ", ?";
    }
    auto insert = Prepare(t.db.get(),
                          "INSERT INTO " + QuoteIdentifier(t.table) + " (" + columns +
                              ") VALUES (" + marks + ")",
                          t.path);
    for (size_t i = 0; i < values.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        if (const auto* number = std::get_if<int64_t>(&values[i])) {
            sqlite3_bind_int64(insert.get(), at, *number);
        } else if (const auto* text = std::get_if<std::string>(&values[i])) {
            sqlite3_bind_text(insert.get(), at, text->data(), static_cast<int>(text->size()),
                              SQLITE_TRANSIENT);
        }
    }
    const int rc = sqlite3_step(insert.get());
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE) {
        std::string keyText;
        // The key values are listed in key order, joined by ", ".
        for (size_t index : t.key) {
            keyText += (keyText.empty() ? "" : ", ") + ValueText(values[index]);
        }
        t.Fail("Zapis s ključem '" + keyText + "' že obstaja.");
    }
    if (rc != SQLITE_DONE) {
        ThrowEngine(t.db.get(), t.path, rc);
    }
    // The new row's rowid lets the cursor land on it after the full reload; if the row is not
    // found, the cursor goes to Eof.
    const int64_t rowid = sqlite3_last_insert_rowid(t.db.get());
    t.Load();
    t.PositionOn(rowid, t.rows.size());
}

void TLocalTable::First() {
    Opened().pos = 0;
}

void TLocalTable::Next() {
    Impl& t = Opened();
    // Next stops at Eof and never moves past it.
    t.pos = std::min(t.pos + 1, t.rows.size());
}

bool TLocalTable::Eof() const {
    const Impl& t = Opened();
    return t.pos >= t.rows.size();
}

void TLocalTable::Refresh() {
    Impl& t = Opened();
    // The current row is remembered by rowid, so the cursor follows it even when the reload
    // reorders rows. At Eof no rowid is kept, and pos is only limited to the new row count.
    const auto rowid = t.pos < t.rows.size() ? std::optional(t.rows[t.pos].rowid) : std::nullopt;
    t.Load();
    t.PositionOn(rowid, t.pos);
}

std::string TLocalTable::FieldAsString(std::string_view name) const {
    const Impl& t = Opened();
    // A current row is needed, so this fails at Eof.
    return ValueText(t.Current().values[t.FieldIndex(name)]);
}

int32_t TLocalTable::FieldAsInteger(std::string_view name) const {
    const Impl& t = Opened();
    const size_t index = t.FieldIndex(name);
    const TFieldValue& value = t.Current().values[index];
    int64_t number = 0;
    // Text that parses as a whole number is accepted, and NULL reads as 0.
    if (const auto* stored = std::get_if<int64_t>(&value)) {
        number = *stored;
    } else if (const auto* text = std::get_if<std::string>(&value);
               text != nullptr && !ParseWholeNumber(*text, number)) {
        t.Fail("Vrednost '" + *text + "' polja '" + t.fields[index].Name + "' ni celo število.");
    }
    // Values outside the 32-bit range fail instead of wrapping.
    if (number < INT32_MIN || number > INT32_MAX) {
        t.Fail("Vrednost " + std::to_string(number) + " polja '" + t.fields[index].Name +
               "' je prevelika.");
    }
    return static_cast<int32_t>(number);
}

const std::vector<TFieldDef>& TLocalTable::Fields() const {
    static const std::vector<TFieldDef> none;
    // A closed table reports no fields and no records instead of failing.
    return impl_ ? impl_->fields : none;
}

size_t TLocalTable::RecordCount() const {
    return impl_ ? impl_->rows.size() : 0;
}

} // namespace obnovnik
