/*
 * Turns ODBC result-column descriptions into fetch buffers and reads their values back as text or
 * 32-bit integers. MakeColumnBinding picks a C type and sizes Buffer and Indicator for a row set,
 * which are then filled by binding and fetching, or, for Long columns, by reading each value into
 * Stream. ColumnText and ColumnInteger decode one row by its CType and treat an SQL_NULL_DATA
 * indicator, or a row past the indicators, as NULL. A Long column ignores the row asked for and
 * uses Stream, so it shows only the value last read into it.
 */
#include "db/odbccolumn.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace obnovnik {

namespace {

// Text longer than this is read in chunks rather than bound (varchar(8000) is the longest
// fixed size SQL Server has).
constexpr SQLULEN kLongestBoundText = 8000;
// UTF-8 needs up to 4 bytes per character.
constexpr size_t kBytesPerCharacter = 4;

// Elements sit at row * ElementSize in a byte buffer and need not be aligned for T, so memcpy is
// used to read them without a misaligned access.
template <class T> T Read(const TColumnBinding& column, size_t row) {
    T value{};
    std::memcpy(&value, column.Buffer.data() + row * column.ElementSize, sizeof(T));
    return value;
}

// Pads values below 10 to two digits, so 7 gives "07" and 12 stays "12".
std::string TwoDigits(unsigned value) {
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

// The year is not padded, so a year of 987 gives "987-…".
std::string DateText(const SQL_DATE_STRUCT& d) {
    return std::to_string(d.year) + "-" + TwoDigits(d.month) + "-" + TwoDigits(d.day);
}

std::string TimeText(unsigned hour, unsigned minute, unsigned second) {
    return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

// Uses the general format with at most `precision` significant digits: 15 for doubles and 7 for
// floats, so a float holding 0.1 prints "0.1" rather than its longer binary expansion. 64 bytes
// hold any such result.
std::string FloatText(double value, int precision) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    return std::string(text, result.ptr);
}

// When the indicator is negative (such as SQL_NO_TOTAL) or at least ElementSize, the value was cut
// or its length is unknown, so the text ends at the first null byte within the element.
std::string CharacterData(const TColumnBinding& column, size_t row) {
    const auto* data =
        reinterpret_cast<const char*>(column.Buffer.data() + row * column.ElementSize);
    const SQLLEN length = column.Indicator[row];
    if (length >= 0 && static_cast<size_t>(length) < column.ElementSize) {
        return std::string(data, static_cast<size_t>(length));
    }
    return std::string(data, strnlen(data, column.ElementSize));
}

// Accepts only a whole decimal number after trimming, with an optional sign. An empty text, any
// trailing characters or a value outside int32 give 0: " 12 " gives 12, "12.5" gives 0 and
// "3000000000" gives 0.
int32_t TextInteger(std::string text) {
    text = TrimText(std::move(text), TStringTrimming::stTrimBoth);
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    int32_t value = 0;
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last && first != last ? value : 0;
}

int32_t RoundedInteger(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::nearbyint(value);
    if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(rounded);
}

// Any row whose indicator still holds its initial SQL_NULL_DATA also reads as NULL.
bool IsNull(const TColumnBinding& column, size_t row) {
    return row >= column.Indicator.size() || column.Indicator[row] == SQL_NULL_DATA;
}

} // namespace

TColumnBinding MakeColumnBinding(std::string name, SQLSMALLINT sqlType, SQLULEN columnSize,
                                 SQLSMALLINT decimalDigits, SQLSMALLINT nullable, bool isUnsigned,
                                 size_t rows) {
    TColumnBinding c;
    c.Name = std::move(name);
    c.SqlType = sqlType;
    c.ColumnSize = columnSize;
    c.DecimalDigits = decimalDigits;
    c.Nullable = nullable;
    // Wide text is read as its narrow twin, a GUID as its bytes.
    switch (sqlType) {
    case SQL_WCHAR:
        sqlType = SQL_CHAR;
        break;
    case SQL_WVARCHAR:
        sqlType = SQL_VARCHAR;
        break;
    case SQL_WLONGVARCHAR:
        sqlType = SQL_LONGVARCHAR;
        break;
    case SQL_GUID:
        sqlType = SQL_BINARY;
        break;
    default:
        break;
    }
    // Marks the column for SQLBindCol with this C type and per-row size; a column never passed
    // here keeps ElementSize 0 and so gets an empty Buffer below.
    const auto bind = [&c](SQLSMALLINT cType, size_t size) {
        c.CType = cType;
        c.ElementSize = size;
        c.Bound = true;
    };
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        // An unknown size (0) or one above 8000 makes the column Long: CType is set for the
        // chunked reads, but Bound stays false.
        if (columnSize == 0 || columnSize > kLongestBoundText) {
            c.CType = SQL_C_CHAR;
            c.Long = true;
        } else {
            // Four bytes per character plus a terminating null, so varchar(50) gets 201 bytes per
            // row.
            bind(SQL_C_CHAR, kBytesPerCharacter * columnSize + 1);
        }
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        bind(SQL_C_DOUBLE, sizeof(SQLDOUBLE));
        break;
    case SQL_REAL:
        bind(SQL_C_FLOAT, sizeof(SQLREAL));
        break;
    case SQL_INTEGER:
        bind(isUnsigned ? SQL_C_ULONG : SQL_C_SLONG, sizeof(SQLINTEGER));
        break;
    case SQL_SMALLINT:
        bind(isUnsigned ? SQL_C_USHORT : SQL_C_SSHORT, sizeof(SQLSMALLINT));
        break;
    case SQL_TINYINT:
        bind(isUnsigned ? SQL_C_UTINYINT : SQL_C_STINYINT, sizeof(SQLSCHAR));
        break;
    case SQL_BIGINT:
        bind(isUnsigned ? SQL_C_UBIGINT : SQL_C_SBIGINT, sizeof(SQLBIGINT));
        break;
    case SQL_BIT:
        bind(SQL_C_BIT, sizeof(SQLCHAR));
        break;
    case SQL_TYPE_DATE:
        bind(SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT));
        break;
    case SQL_TYPE_TIME:
        bind(SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT));
        break;
    case SQL_TYPE_TIMESTAMP:
        bind(SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT));
        break;
    case SQL_BINARY:
    case SQL_VARBINARY:
        // Binary columns of unknown or larger size are neither bound nor Long, so they read as
        // empty text and as 0.
        if (columnSize > 0 && columnSize <= kLongestBoundText) {
            bind(SQL_C_BINARY, columnSize);
        }
        break;
    case SQL_LONGVARCHAR:
        c.CType = SQL_C_CHAR;
        c.Long = true;
        break;
    case SQL_LONGVARBINARY:
        c.Long = true;
        break;
    default:
        break;
    }
    // Buffer holds `rows` zeroed elements, and every Indicator starts at SQL_NULL_DATA, so a row
    // that was never fetched reads as NULL.
    c.Buffer.assign(c.ElementSize * rows, 0);
    c.Indicator.assign(rows, SQL_NULL_DATA);
    return c;
}

std::string TrimText(std::string text, TStringTrimming trimming) {
    // Any byte up to the space counts as blank, including tabs, newlines and other control
    // characters; the bytes of non-ASCII UTF-8 characters are above 0x7F and are kept.
    const auto blank = [](char ch) { return static_cast<unsigned char>(ch) <= ' '; };
    if (trimming == TStringTrimming::stTrimTrailing || trimming == TStringTrimming::stTrimBoth) {
        size_t end = text.size();
        while (end > 0 && blank(text[end - 1])) {
            --end;
        }
        text.resize(end);
    }
    if (trimming == TStringTrimming::stTrimLeading || trimming == TStringTrimming::stTrimBoth) {
        size_t begin = 0;
        while (begin < text.size() && blank(text[begin])) {
            ++begin;
        }
        text.erase(0, begin);
    }
    return text;
}

// The checks run in this order: NULL first, then Long columns, which return Stream whatever row is
// asked for, then columns neither bound nor Long, which give empty text.
std::string ColumnText(const TColumnBinding& column, size_t row, TStringTrimming trimming) {
    if (IsNull(column, row)) {
        return "";
    }
    if (column.Long) {
        return TrimText(column.Stream, trimming);
    }
    if (!column.Bound) {
        return "";
    }
    std::string text;
    switch (column.CType) {
    case SQL_C_CHAR:
        text = CharacterData(column, row);
        break;
    case SQL_C_DOUBLE:
        text = FloatText(Read<SQLDOUBLE>(column, row), 15);
        break;
    case SQL_C_FLOAT:
        text = FloatText(Read<SQLREAL>(column, row), 7);
        break;
    case SQL_C_SLONG:
        text = std::to_string(Read<SQLINTEGER>(column, row));
        break;
    case SQL_C_ULONG:
        text = std::to_string(Read<SQLUINTEGER>(column, row));
        break;
    case SQL_C_SSHORT:
        text = std::to_string(Read<SQLSMALLINT>(column, row));
        break;
    case SQL_C_USHORT:
        text = std::to_string(Read<SQLUSMALLINT>(column, row));
        break;
    case SQL_C_STINYINT:
        text = std::to_string(Read<SQLSCHAR>(column, row));
        break;
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
        text = std::to_string(Read<SQLCHAR>(column, row));
        break;
    case SQL_C_SBIGINT:
        text = std::to_string(Read<SQLBIGINT>(column, row));
        break;
    case SQL_C_UBIGINT:
        text = std::to_string(Read<SQLUBIGINT>(column, row));
        break;
    case SQL_C_TYPE_DATE:
        text = DateText(Read<SQL_DATE_STRUCT>(column, row));
        break;
    case SQL_C_TYPE_TIME: {
        const auto t = Read<SQL_TIME_STRUCT>(column, row);
        text = TimeText(t.hour, t.minute, t.second);
        break;
    }
    case SQL_C_TYPE_TIMESTAMP: {
        const auto t = Read<SQL_TIMESTAMP_STRUCT>(column, row);
        // The fraction is in nanoseconds and is left-padded to nine digits, so 5000000 becomes
        // "005000000" and the result ends "12:30:45.005000000".
        std::string fraction = std::to_string(t.fraction);
        fraction.insert(0, fraction.size() < 9 ? 9 - fraction.size() : 0, '0');
        text = DateText(SQL_DATE_STRUCT{t.year, t.month, t.day}) + " " +
               TimeText(t.hour, t.minute, t.second) + "." + fraction;
        break;
    }
    default:
        break;
    }
    return TrimText(std::move(text), trimming);
}

// Makes the same checks in the same order as ColumnText; a Long column is converted only when its
// CType is text.
int32_t ColumnInteger(const TColumnBinding& column, size_t row) {
    if (IsNull(column, row)) {
        return 0;
    }
    if (column.Long) {
        return column.CType == SQL_C_CHAR ? TextInteger(column.Stream) : 0;
    }
    if (!column.Bound) {
        return 0;
    }
    switch (column.CType) {
    case SQL_C_CHAR:
        return TextInteger(CharacterData(column, row));
    case SQL_C_DOUBLE:
        return RoundedInteger(Read<SQLDOUBLE>(column, row));
    case SQL_C_FLOAT:
        return RoundedInteger(Read<SQLREAL>(column, row));
    case SQL_C_SLONG:
        return Read<SQLINTEGER>(column, row);
    case SQL_C_ULONG:
        return static_cast<int32_t>(Read<SQLUINTEGER>(column, row));
    case SQL_C_SSHORT:
        return Read<SQLSMALLINT>(column, row);
    case SQL_C_USHORT:
        return Read<SQLUSMALLINT>(column, row);
    case SQL_C_STINYINT:
        return Read<SQLSCHAR>(column, row);
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
        return Read<SQLCHAR>(column, row);
    case SQL_C_SBIGINT:
        return static_cast<int32_t>(Read<SQLBIGINT>(column, row));
    case SQL_C_UBIGINT:
        return static_cast<int32_t>(Read<SQLUBIGINT>(column, row));
    default:
        return 0;
    }
}

} // namespace obnovnik
