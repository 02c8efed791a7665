#pragma once

#include "platform/exception.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// A failure of the local table store; the message names the table's file.
class ELocalTable : public Exception {
public:
    using Exception::Exception;
};

// The table's file does not exist.
class ETableNotFound : public ELocalTable {
public:
    using ELocalTable::ELocalTable;
};

// The file exists but holds no table of this store: a folder, not an SQLite file, or an SQLite
// file without the table named after the file.
class ETableMalformed : public ELocalTable {
public:
    using ELocalTable::ELocalTable;
};

enum class TFieldType { String, DateTime, SmallInt };

struct TFieldDef {
    std::string Name;
    TFieldType Type = TFieldType::String;
    int Size = 0; // characters of a String field; 0 in a foreign table means no limit
    bool Required = false;
};

// A small local table, one per file (SQLite), the table named after the file. The records are
// read into memory when the table opens and after every change made through it, so no read
// lock is held between calls and other connections may write meanwhile; Refresh shows them.
//
// Values that do not fit: a text longer than its String field is cut to the field's size in
// characters, as the desktop engine did; a number outside a SmallInt field's 16 bits raises.
// An empty text is no value, so a required field must get a non-empty one.
class TLocalTable {
public:
    std::string DatabaseName; // the folder, or empty when TableName is a full path
    std::string TableName;    // "OBProgrami", "OBProgrami.db" or a full path
    bool ReadOnly = false;

    TLocalTable();
    ~TLocalTable();
    TLocalTable(const TLocalTable&) = delete;
    TLocalTable& operator=(const TLocalTable&) = delete;

    // The file that DatabaseName and TableName name.
    std::string FileName() const;

    // Positions on the first record. Throws ETableNotFound, ETableMalformed or ELocalTable, and
    // the table stays closed. Opening an open table does nothing.
    void Open();
    // Drops a record that was appended but not posted.
    void Close() noexcept;
    bool Active() const;

    // An empty table with exactly these fields, replacing the file; primaryKey names one of
    // them or is empty. An open table is closed first and stays closed.
    void CreateTable(const std::vector<TFieldDef>& fields, std::string_view primaryKey = {});

    // Starts a new record (posting one still pending); the Set calls fill it and Post stores it.
    void Append();
    void SetFieldString(std::string_view name, std::string_view text);
    void SetFieldInteger(std::string_view name, int64_t number);
    void SetFieldDateTime(std::string_view name, std::chrono::system_clock::time_point when);
    // Stores the record and makes it the current one. A duplicate primary key or a required
    // field without a value raises; the record is dropped either way.
    void Post();

    // In primary-key order when the table has a primary key, otherwise in stored order.
    void First();
    void Next();
    bool Eof() const;
    // Reads the records again, staying on the current one while it exists.
    void Refresh();

    // The current record's value; a date and time reads "YYYY-MM-DD HH:MM:SS", no value "".
    std::string FieldAsString(std::string_view name) const;
    // No value reads 0; a text that is not a whole number raises.
    int32_t FieldAsInteger(std::string_view name) const;

    const std::vector<TFieldDef>& Fields() const;
    size_t RecordCount() const;

private:
    struct Impl;
    Impl& Opened() const; // throws when the table is closed
    std::unique_ptr<Impl> impl_;
};

} // namespace obnovnik
