#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace obnovnik {

// The build that every error record carries.
constexpr int kErrorRecordBuildNo = 946;

// The error-record table "VantorError.db" in the folder of the settings file.
std::string ErrorRecordTablePath();

// The class name of the exception without its namespace: "ECodePage", "bad_alloc".
std::string ExceptionTypeName(const std::exception& error);

// Appends one record of a failure to the error-record table, creating the table when it does
// not exist yet. A file of that name that is not such a table is renamed aside first (never
// deleted); when the table cannot be opened for another reason (locked, no permission) nothing
// is written. Does nothing for EAbort and never raises.
void WriteErrorRecord(const std::exception& error, std::string_view operation,
                      std::string_view formName = "Main", std::string_view controlName = "",
                      std::string_view senderName = "TApplication") noexcept;

} // namespace obnovnik
