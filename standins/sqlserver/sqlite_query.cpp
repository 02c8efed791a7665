/*
 * Runs SQL through SQLite one statement at a time, reading every row into Values before describing
 * the columns, and writes a result set or a DONE token for each statement. A column's TDS type
 * comes from SQLite's declared type, checked against the values actually returned, so a declared
 * type the values contradict falls back to a looser type. SQLite error messages are matched by
 * text and turned into SQL Server's numbers, then thrown as SqlFailure.
 */
#include "sqlite_query.h"

#include "sql_error.h"
#include "sqlite_handle.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <regex>

namespace obnovnik::standin {

namespace {

// Widest nvarchar(n) and varbinary(n); anything wider, or undeclared and longer, becomes a MAX
// type.
constexpr size_t kMaxNVarChar = 4000;
constexpr size_t kMaxVarBinary = 8000;

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The n of "varchar(n)"; 0 when the type names no width.
size_t DeclaredWidth(const std::string& type) {
    const size_t open = type.find('(');
    if (open == std::string::npos) {
        return 0;
    }
    size_t width = 0;
    for (size_t i = open + 1; i < type.size() && std::isdigit(static_cast<unsigned char>(type[i]));
         ++i) {
        // The cap keeps a long digit run from overflowing and still lies above both limits, so it
        // forces a MAX type. For example "VARCHAR(50)" gives 50 and "TEXT" gives 0.
        width = std::min<size_t>(width * 10 + static_cast<size_t>(type[i] - '0'), 1u << 20);
    }
    return width;
}

// True when every row holds NULL or a T at `index`; also true for no rows.
template <typename T> bool All(const std::vector<std::vector<Value>>& rows, size_t index) {
    return std::all_of(rows.begin(), rows.end(), [&](const auto& row) {
        return std::holds_alternative<std::monostate>(row[index]) ||
               std::holds_alternative<T>(row[index]);
    });
}

// Values that are not integers pass; only an integer outside [low, high] fails.
bool AllIntegersFit(const std::vector<std::vector<Value>>& rows, size_t index, int64_t low,
                    int64_t high) {
    return std::all_of(rows.begin(), rows.end(), [&](const auto& row) {
        const auto* i = std::get_if<int64_t>(&row[index]);
        return !i || (*i >= low && *i <= high);
    });
}

// Text is measured with Utf16Length, and any non-NULL number counts as 24 characters.
size_t LongestText(const std::vector<std::vector<Value>>& rows, size_t index) {
    size_t longest = 0;
    for (const auto& row : rows) {
        if (const auto* s = std::get_if<std::string>(&row[index])) {
            longest = std::max(longest, Utf16Length(*s));
        } else if (!std::holds_alternative<std::monostate>(row[index])) {
            longest = std::max<size_t>(longest, 24); // a number as text
        }
    }
    return longest;
}

size_t LongestBlob(const std::vector<std::vector<Value>>& rows, size_t index) {
    size_t longest = 0;
    for (const auto& row : rows) {
        if (const auto* b = std::get_if<Blob>(&row[index])) {
            longest = std::max(longest, b->bytes.size());
        }
    }
    return longest;
}

// An undeclared width becomes 4000 when the longest value fits and 0 otherwise, and 0 means
// NVarCharMax. For example, VARCHAR(10) holding a 12-character value gives NVarCharMax, because
// longest exceeds width.
Column TextColumn(const std::string& name, size_t width, bool fixed,
                  const std::vector<std::vector<Value>>& rows, size_t index) {
    const size_t longest = LongestText(rows, index);
    if (width == 0) {
        width = std::max<size_t>(longest, 1) <= kMaxNVarChar ? kMaxNVarChar : 0;
    }
    if (width == 0 || width > kMaxNVarChar || longest > width) {
        return {name, ColumnType::NVarCharMax, 0};
    }
    return {name, fixed ? ColumnType::NChar : ColumnType::NVarChar, static_cast<uint16_t>(width)};
}

// Ranges: 1 byte is 0..255, 2 bytes is -32768..32767, 4 bytes is the signed 32-bit range. A
// SMALLINT column holding 40000 therefore widens to 8 bytes.
Column IntegerColumn(const std::string& name, unsigned bytes,
                     const std::vector<std::vector<Value>>& rows, size_t index) {
    const int64_t high = bytes == 8   ? std::numeric_limits<int64_t>::max()
                         : bytes == 1 ? 255
                                      : (int64_t{1} << (8 * bytes - 1)) - 1;
    const int64_t low = bytes == 8   ? std::numeric_limits<int64_t>::min()
                        : bytes == 1 ? 0
                                     : -(int64_t{1} << (8 * bytes - 1));
    if (!AllIntegersFit(rows, index, low, high)) {
        bytes = 8;
    }
    return {name, ColumnType::IntN, static_cast<uint16_t>(bytes)};
}

// SQLite names an expression column by its text; SQL Server leaves it unnamed.
std::string ResultName(const char* name) {
    // A name that starts with a digit or holds an operator, quote or parenthesis counts as an
    // expression; for example "count(*)" and "1" both yield an empty name.
    std::string text = name ? name : "";
    if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) ||
                          text.find_first_of("()+-*/'\"|<>=,") != std::string::npos)) {
        return {};
    }
    return text;
}

Value ReadValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return static_cast<int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return ValidUtf8(
            std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column))));
    }
    // SQLite returns a null pointer for a zero-length blob, so "" with length 0 makes an empty
    // Blob.
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return Blob{std::string(data ? data : "",
                                static_cast<size_t>(sqlite3_column_bytes(statement, column)))};
    }
    default:
        return std::monostate{};
    }
}

// Patterns are tried in this order on SQLite's message. For example "no such table: main.t"
// becomes 208 "Invalid object name 't'.". Busy or locked codes become 1222, and anything unmatched
// keeps SQLite's text under 50000.
SqlMessage MapError(sqlite3* db, int rc) {
    const std::string message = sqlite3_errmsg(db);
    std::smatch match;
    if (std::regex_search(message, match, std::regex("^no such table: (?:main\\.)?(.*)$"))) {
        return {208, 1, 16, "Invalid object name '" + match[1].str() + "'."};
    }
    if (std::regex_search(message, match, std::regex("^no such column: (.*)$"))) {
        return {207, 1, 16, "Invalid column name '" + match[1].str() + "'."};
    }
    if (std::regex_search(message, match, std::regex("^near \"(.*)\": syntax error$"))) {
        return SyntaxError(match[1].str());
    }
    if (std::regex_search(message, match,
                          std::regex("^(?:table|index|view) (\\S+) already exists$"))) {
        return {2714, 6, 16,
                "There is already an object named '" + match[1].str() + "' in the database."};
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        return {1222, 51, 16, "Lock request time out period exceeded."};
    }
    return {50000, 1, 16, message};
}

// Looks at the first seven characters after leading whitespace, enough for "REPLACE", to decide
// whether the statement reports a changed-row count.
bool CountsRows(sqlite3_stmt* statement) {
    std::string sql = sqlite3_sql(statement);
    const size_t start = sql.find_first_not_of(" \t\r\n");
    sql = Upper(sql.substr(start == std::string::npos ? sql.size() : start, 7));
    return sql.starts_with("INSERT") || sql.starts_with("UPDATE") || sql.starts_with("DELETE") ||
           sql.starts_with("REPLACE");
}

} // namespace

// Declared-type branches run in order: INT, floating or decimal, binary, text. The first three
// apply only when the values agree with them; otherwise control falls through to the value-based
// rules below. "BIGINT", "SMALLINT" and "TINYINT" are told apart by prefix, and every other INT
// type gets 4 bytes.
Column InferColumn(const std::string& name, const char* declaredType,
                   const std::vector<std::vector<Value>>& rows, size_t index) {
    const std::string type = Upper(declaredType ? declaredType : "");
    const size_t width = DeclaredWidth(type);
    if (!type.empty()) {
        if (type.find("INT") != std::string::npos && All<int64_t>(rows, index)) {
            const unsigned bytes = type.starts_with("BIGINT")     ? 8
                                   : type.starts_with("SMALLINT") ? 2
                                   : type.starts_with("TINYINT")  ? 1
                                                                  : 4;
            return IntegerColumn(name, bytes, rows, index);
        }
        // A floating column accepts a mix of integers, doubles and NULLs; only text or a blob
        // sends it on.
        if ((type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
             type.find("DOUB") != std::string::npos || type.starts_with("NUMERIC") ||
             type.starts_with("DECIMAL") || type.find("MONEY") != std::string::npos) &&
            (All<int64_t>(rows, index) || All<double>(rows, index) ||
             std::all_of(rows.begin(), rows.end(), [&](const auto& row) {
                 return !std::holds_alternative<std::string>(row[index]) &&
                        !std::holds_alternative<Blob>(row[index]);
             }))) {
            return {name, ColumnType::Float, 8};
        }
        if ((type.find("BLOB") != std::string::npos || type.find("BINARY") != std::string::npos ||
             type.find("IMAGE") != std::string::npos) &&
            All<Blob>(rows, index)) {
            // Room is the declared width or 8000; more than 8000, or a longer value, gives
            // VarBinaryMax.
            const size_t room = width ? width : kMaxVarBinary;
            if (room > kMaxVarBinary || LongestBlob(rows, index) > room) {
                return {name, ColumnType::VarBinaryMax, 0};
            }
            return {name, ColumnType::VarBinary, static_cast<uint16_t>(room)};
        }
        if (type.find("CHAR") != std::string::npos || type.find("TEXT") != std::string::npos ||
            type.find("CLOB") != std::string::npos) {
            // Only a type starting with CHAR or NCHAR is fixed; VARCHAR and NVARCHAR also contain
            // CHAR but stay variable.
            const bool fixed = type.starts_with("CHAR") || type.starts_with("NCHAR");
            return TextColumn(name, width, fixed, rows, index);
        }
    }
    // With no rows or only NULLs there is nothing to infer from: an undeclared column becomes a
    // 4-byte int, and a declared one nvarchar(4000).
    if (rows.empty() || std::all_of(rows.begin(), rows.end(), [&](const auto& row) {
            return std::holds_alternative<std::monostate>(row[index]);
        })) {
        return {name, type.empty() ? ColumnType::IntN : ColumnType::NVarChar,
                static_cast<uint16_t>(type.empty() ? 4 : kMaxNVarChar)};
    }
    // Without a declared size, integers always get 8 bytes.
    if (All<int64_t>(rows, index)) {
        return {name, ColumnType::IntN, 8};
    }
    if (std::all_of(rows.begin(), rows.end(), [&](const auto& row) {
            return !std::holds_alternative<std::string>(row[index]) &&
                   !std::holds_alternative<Blob>(row[index]);
        })) {
        return {name, ColumnType::Float, 8};
    }
    if (All<Blob>(rows, index)) {
        return LongestBlob(rows, index) > kMaxVarBinary
                   ? Column{name, ColumnType::VarBinaryMax, 0}
                   : Column{name, ColumnType::VarBinary, static_cast<uint16_t>(kMaxVarBinary)};
    }
    return TextColumn(name, 0, false, rows, index);
}

// Prepares from `rest`, runs the statement, then continues at `tail`, so each statement in the
// text runs in turn. Rows are collected in full before InferColumn, because a type depends on
// every value. A failure throws after earlier statements have already written their output, and
// the remaining text is not run.
void RunSqlite(sqlite3* db, const std::string& sql, TokenWriter& out) {
    const char* rest = sql.c_str();
    const char* const end = rest + sql.size();
    while (rest < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, rest, static_cast<int>(end - rest), &raw, &tail);
        // Owned before rc is checked, so a partly prepared statement is still finalized when the
        // throw unwinds.
        SqliteStatement statement(raw);
        if (rc != SQLITE_OK) {
            throw SqlFailure(MapError(db, rc));
        }
        rest = tail;
        if (!statement) {
            continue; // only blanks or comments were left
        }
        const int columns = sqlite3_column_count(statement.get());
        ResultSet result;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            auto& row = result.rows.emplace_back();
            for (int c = 0; c < columns; ++c) {
                row.push_back(ReadValue(statement.get(), c));
            }
        }
        if (rc != SQLITE_DONE) {
            throw SqlFailure(MapError(db, rc));
        }
        // Any statement with columns sends a result set, even with zero rows. Otherwise an INSERT,
        // UPDATE, DELETE or REPLACE reports sqlite3_changes64 as its count.
        if (columns > 0) {
            for (int c = 0; c < columns; ++c) {
                result.columns.push_back(
                    InferColumn(ResultName(sqlite3_column_name(statement.get(), c)),
                                sqlite3_column_decltype(statement.get(), c), result.rows,
                                static_cast<size_t>(c)));
            }
            out.Results(result);
        } else if (CountsRows(statement.get())) {
            out.Done(kDoneMore | kDoneCount, 0xC3, static_cast<uint64_t>(sqlite3_changes64(db)));
        } else {
            out.Done(kDoneMore, 0, 0);
        }
    }
}

} // namespace obnovnik::standin
