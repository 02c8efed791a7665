#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace obnovnik::standin {

// The TDS column types the stand-in sends.
enum class ColumnType {
    TinyInt,      // fixed 1 byte, NOT NULL
    SmallInt,     // fixed 2 bytes, NOT NULL
    Int,          // fixed 4 bytes, NOT NULL
    IntN,         // nullable integer of `width` bytes (1, 2, 4, 8)
    Float,        // nullable 8-byte float
    NVarChar,     // nvarchar(width), width in characters
    NVarCharMax,  // nvarchar(max)
    NChar,        // nchar(width), values padded with blanks
    Char,         // char(width), single-byte, padded
    VarChar,      // varchar(width), single-byte
    VarBinary,    // varbinary(width)
    VarBinaryMax, // varbinary(max)
};

struct Column {
    std::string name;
    ColumnType type = ColumnType::NVarChar;
    uint16_t width = 0;
};

struct Blob {
    std::string bytes;
};

// NULL, an integer, a float, UTF-8 text or bytes.
using Value = std::variant<std::monostate, int64_t, double, std::string, Blob>;

struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

// The number of UTF-16 code units of UTF-8 text (its length in SQL Server characters).
size_t Utf16Length(const std::string& utf8);

// Replaces bytes that are not valid UTF-8 with '?', so that any SQLite text can be sent.
std::string ValidUtf8(std::string text);

} // namespace obnovnik::standin
