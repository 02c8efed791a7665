#pragma once

#include "db/localtable.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace obnovnik {

// A stored value: none, a whole number, or text (dates and times are text).
using TFieldValue = std::variant<std::monostate, int64_t, std::string>;

// The column type written for a field, and the field read back from a column type. A type that
// this store does not write (a table made elsewhere) reads as a String without a limit.
std::string ColumnType(const TFieldDef& field);
TFieldDef FieldFromColumn(std::string name, std::string_view columnType, bool notNull);

// Field names ignore letter case, as the engine's did.
bool SameFieldName(std::string_view a, std::string_view b);

// A whole number with an optional sign and nothing else around it.
bool ParseWholeNumber(std::string_view text, int64_t& number);

// Local time as "YYYY-MM-DD HH:MM:SS", which sorts as the times do.
std::string FormatDateTime(std::chrono::system_clock::time_point when);
bool IsDateTimeText(std::string_view text);

} // namespace obnovnik
