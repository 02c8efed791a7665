/*
 * Builds EODBC exceptions from ODBC diagnostics. CollectDiagnostics reads every record of a handle
 * for SQL_ERROR and SQL_SUCCESS_WITH_INFO, or makes one fixed record for other return codes. EODBC
 * takes the first record's message as its own and always holds at least one record, so Current is
 * valid straight after construction. HasConnectionException and HasState scan the records by
 * SQLSTATE for callers deciding whether to drop a connection or treat a warning as fatal.
 */
#include "db/odbcerrors.h"

#include <sqlext.h>

#include <algorithm>
#include <utility>

namespace obnovnik {

namespace {

std::string FirstMessage(const std::vector<TErrorRec>& errors) {
    // An empty list gives an empty message text.
    return errors.empty() ? std::string() : errors.front().Message;
}

TErrorRec FixedRecord(std::string message) {
    // Fallback records have an empty SQLSTATE and native code 0, so HasState and
    // HasConnectionException never match them.
    return TErrorRec{"", 0, std::move(message)};
}

// Record `number` of the handle; nothing when the driver has no such record. A message longer
// than the usual buffer is read again whole rather than cut.
bool ReadRecord(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT number, TErrorRec& out,
                SQLRETURN& rc) {
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLINTEGER native = 0;
    // 256 bytes is the first try; the driver reports the full message length in `length`.
    std::string text(256, '\0');
    SQLSMALLINT length = 0;
    rc = SQLGetDiagRec(handleType, handle, number, state, &native,
                       reinterpret_cast<SQLCHAR*>(text.data()),
                       static_cast<SQLSMALLINT>(text.size()), &length);
    // The length excludes the terminator: a 300-character message gives length 300, at least 256,
    // so the buffer grows to 301 and the record is read again.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
        text.assign(static_cast<size_t>(length) + 1, '\0');
        rc = SQLGetDiagRec(handleType, handle, number, state, &native,
                           reinterpret_cast<SQLCHAR*>(text.data()),
                           static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (!Succeeded(rc)) {
        return false;
    }
    // Cuts at the first terminator, dropping the zero padding left when the message is shorter
    // than the buffer.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    out = TErrorRec{reinterpret_cast<const char*>(state), native, std::move(text)};
    return true;
}

} // namespace

EODBC::EODBC(const void* owner, TODBCOwnerKind ownerKind, SQLRETURN returnCode,
             std::vector<TErrorRec> errors)
    : Exception(FirstMessage(errors)), owner_(owner), ownerKind_(ownerKind),
      returnCode_(returnCode), errors_(std::move(errors)) {
    if (errors_.empty()) {
        errors_.push_back(FixedRecord("Unable to Retrieve ODBC Error"));
    }
}

bool EODBC::Next() {
    // With one record, 0 + 1 >= 1, so Next returns false and the cursor stays at 0.
    if (cursor_ + 1 >= errors_.size()) {
        return false;
    }
    ++cursor_;
    return true;
}

std::vector<TErrorRec> CollectDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN rc) {
    std::vector<TErrorRec> errors;
    if (rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO) {
        SQLRETURN last = SQL_NO_DATA;
        TErrorRec record;
        // Records are numbered from 1; the loop ends at the first number the driver has no record
        // for.
        for (SQLSMALLINT number = 1; number > 0; ++number) {
            if (!ReadRecord(handleType, handle, number, record, last)) {
                break;
            }
            errors.push_back(std::move(record));
        }
        // SQL_NO_DATA means the records ran out; any other last code means reading stopped on a
        // failure, so a fallback record marks that the list may be incomplete.
        if (errors.empty() || last != SQL_NO_DATA) {
            errors.push_back(FixedRecord("Unable to Retrieve ODBC Error"));
        }
    } else if (rc == SQL_INVALID_HANDLE) {
        errors.push_back(FixedRecord("Invalid ODBC Handle"));
    } else if (rc == SQL_NO_DATA) {
        errors.push_back(FixedRecord("No Data Found"));
    } else {
        errors.push_back(FixedRecord("ODBC Return Code " + std::to_string(rc)));
    }
    return errors;
}

bool HasConnectionException(const std::vector<TErrorRec>& errors) {
    // Class "08" is any SQLSTATE starting with those two characters, such as "08S01"; rfind at
    // position 0 is a prefix test.
    return std::any_of(errors.begin(), errors.end(),
                       [](const TErrorRec& e) { return e.State.rfind("08", 0) == 0; });
}

bool HasState(const std::vector<TErrorRec>& errors, const char* state) {
    // Exact comparison, so "01004" matches only that state, not its whole class.
    return std::any_of(errors.begin(), errors.end(),
                       [state](const TErrorRec& e) { return e.State == state; });
}

} // namespace obnovnik
