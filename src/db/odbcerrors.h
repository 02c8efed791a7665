#pragma once

#include "platform/exception.h"

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace obnovnik {

// One diagnostic record of the driver.
struct TErrorRec {
    std::string State; // five-character SQLSTATE, empty for the layer's own fallback records
    int32_t NativeError = 0;
    std::string Message;
};

// Which kind of object made the failing call.
enum class TODBCOwnerKind { Environment, Connection, Statement };

// A failed ODBC call with the diagnostic records of the failing handle; the message is the
// first record's text.
class EODBC : public Exception {
public:
    EODBC(const void* owner, TODBCOwnerKind ownerKind, SQLRETURN returnCode,
          std::vector<TErrorRec> errors);

    // Identity of the failing object only: it may be gone by the time the exception is caught.
    const void* Owner() const { return owner_; }
    TODBCOwnerKind OwnerKind() const { return ownerKind_; }
    SQLRETURN ReturnCode() const { return returnCode_; }
    const std::vector<TErrorRec>& Errors() const { return errors_; }

    // A cursor over Errors(), starting at the first record.
    const TErrorRec& Current() const { return errors_[cursor_]; }
    void First() { cursor_ = 0; }
    // Moves to the next record; false (and the cursor stays) at the last one.
    bool Next();

private:
    const void* owner_;
    TODBCOwnerKind ownerKind_;
    SQLRETURN returnCode_;
    std::vector<TErrorRec> errors_;
    size_t cursor_ = 0;
};

// The layer used the wrong way: no connection, a bad parameter token, an unknown column.
class EODBCUsage : public Exception {
public:
    using Exception::Exception;
};

// The records that explain return code `rc` of a call on `handle`: the driver's own for
// SQL_ERROR and SQL_SUCCESS_WITH_INFO, else (or when the driver gives none) one fixed text.
std::vector<TErrorRec> CollectDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN rc);

// True when a record reports a connection exception (SQLSTATE class "08").
bool HasConnectionException(const std::vector<TErrorRec>& errors);

// True when a record has the given SQLSTATE.
bool HasState(const std::vector<TErrorRec>& errors, const char* state);

// SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
inline bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

} // namespace obnovnik
