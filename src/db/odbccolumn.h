#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace obnovnik {

enum class TStringTrimming { stTrimNone, stTrimTrailing, stTrimLeading, stTrimBoth };

// How one result column is read: its description, the C type it is fetched as, and the
// buffers of a row set (one element and one length/indicator per row).
struct TColumnBinding {
    std::string Name;
    SQLSMALLINT SqlType = 0; // as described; wide types keep their own code here
    SQLSMALLINT CType = SQL_C_BINARY;
    SQLULEN ColumnSize = 0;
    SQLSMALLINT DecimalDigits = 0;
    SQLSMALLINT Nullable = SQL_NULLABLE_UNKNOWN;
    bool Bound = false;      // fetched into Buffer by SQLBindCol
    bool Long = false;       // read with SQLGetData into Stream after the fetch
    bool StreamRead = false; // Stream holds the current row's value
    size_t ElementSize = 0;
    std::vector<unsigned char> Buffer;
    std::vector<SQLLEN> Indicator;
    std::string Stream;
};

// Chooses the C type and the buffer of a column from its SQL type. Wide text is fetched as
// narrow text, which the driver delivers in UTF-8: up to 4 bytes per character. Text whose
// size the driver does not know (0, as for nvarchar(max)) or that is very long is read in
// chunks instead of bound, so that no value is cut.
TColumnBinding MakeColumnBinding(std::string name, SQLSMALLINT sqlType, SQLULEN columnSize,
                                 SQLSMALLINT decimalDigits, SQLSMALLINT nullable, bool isUnsigned,
                                 size_t rows);

// The value of row `row` as text: empty for NULL and for binary data, numbers in decimal,
// dates as "YYYY-MM-DD", times "HH:MM:SS", timestamps "YYYY-MM-DD HH:MM:SS.fffffffff"; then
// trimmed as `trimming` says (blanks and control characters).
std::string ColumnText(const TColumnBinding& column, size_t row, TStringTrimming trimming);

// The value of row `row` as a 32-bit integer: 0 for NULL and for types without a number,
// floating values rounded, text converted when it is a whole number (else 0).
int32_t ColumnInteger(const TColumnBinding& column, size_t row);

std::string TrimText(std::string text, TStringTrimming trimming);

} // namespace obnovnik
