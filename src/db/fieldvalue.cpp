/*
 * Maps field definitions to SQLite column types and back, and checks and formats the text forms of
 * stored values. ColumnType writes DATETIME, SMALLINT or VARCHAR(n). FieldFromColumn reads these
 * back without regard to case. Any other CHAR type keeps the size in its parentheses, and every
 * other type becomes a String without a limit.
 */
#include "db/fieldvalue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <strings.h>

namespace obnovnik {

namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// The n of "VARCHAR(n)"; 0 when there is none.
int SizeOf(std::string_view type) {
    const auto open = type.find('(');
    if (open == std::string_view::npos) {
        return 0;
    }
    int size = 0;
    const char* first = type.data() + open + 1;
    // from_chars stops at the ')'. A missing, zero, negative or unreadable number gives 0, so
    // "VARCHAR(abc)" reads as unlimited.
    const auto [end, ec] = std::from_chars(first, type.data() + type.size(), size);
    return ec == std::errc() && end != first && size > 0 ? size : 0;
}

bool Digits(std::string_view text, size_t from, size_t count) {
    // from + count is checked against the size first, so the digit scan never runs past the text.
    return from + count <= text.size() &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

std::string ColumnType(const TFieldDef& field) {
    switch (field.Type) {
    case TFieldType::DateTime:
        return "DATETIME";
    case TFieldType::SmallInt:
        return "SMALLINT";
    case TFieldType::String:
        break;
    }
    return "VARCHAR(" + std::to_string(field.Size) + ")";
}

TFieldDef FieldFromColumn(std::string name, std::string_view columnType, bool notNull) {
    TFieldDef field{std::move(name), TFieldType::String, 0, notNull};
    const std::string type = Upper(columnType);
    if (type == "DATETIME") {
        field.Type = TFieldType::DateTime;
    } else if (type == "SMALLINT") {
        field.Type = TFieldType::SmallInt;
    } else if (type.find("CHAR") != std::string::npos) {
        field.Size = SizeOf(type);
    }
    return field;
}

bool SameFieldName(std::string_view a, std::string_view b) {
    // The lengths must agree first, so "Id" and "Ida" differ even though one is a prefix of the
    // other.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool ParseWholeNumber(std::string_view text, int64_t& number) {
    // from_chars accepts a '-' but no '+', so a leading '+' is dropped here; "+-5" is refused
    // explicitly.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return false;
        }
    }
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, number);
    // stop == end refuses trailing text such as "12a"; a number outside int64_t fails through ec.
    return ec == std::errc() && stop == end;
}

std::string FormatDateTime(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // localtime_r converts to the machine's local time zone.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

bool IsDateTimeText(std::string_view text) {
    // Only the shape is checked: a 10-character date, or 19 characters with " HH:MM:SS" added,
    // with digits where digits belong; the ranges of month, day and time are not checked.
    const bool date = (text.size() == 10 || text.size() == 19) && Digits(text, 0, 4) &&
                      text[4] == '-' && Digits(text, 5, 2) && text[7] == '-' && Digits(text, 8, 2);
    if (!date || text.size() == 10) {
        return date;
    }
    return text[10] == ' ' && Digits(text, 11, 2) && text[13] == ':' && Digits(text, 14, 2) &&
           text[16] == ':' && Digits(text, 17, 2);
}

} // namespace obnovnik
