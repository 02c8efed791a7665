#pragma once

#include "db/odbcenv.h"
#include "db/odbcerrors.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace obnovnik {

class THstmt;

// A connection to a data source, opened from its properties.
class THdbc {
public:
    THdbc();
    ~THdbc();
    THdbc(const THdbc&) = delete;
    THdbc& operator=(const THdbc&) = delete;

    bool Connected() const { return connected_; }
    // True connects, false disconnects.
    void setConnected(bool connected);

    // Stored only; they take effect at the next Connect.
    std::string Driver;
    std::string DataSource;
    std::string UserName;
    std::string Password;
    std::vector<std::string> Attributes; // "key=value" lines
    uint32_t IsolationLevel = SQL_TXN_READ_COMMITTED;
    uint16_t InfoPrompt = SQL_DRIVER_NOPROMPT;
    uint32_t CursorLib = SQL_CUR_USE_DRIVER;

    TConnectionPooling ConnectionPooling() const { return THenv::Instance().ConnectionPooling(); }
    void setConnectionPooling(TConnectionPooling pooling) {
        THenv::Instance().setConnectionPooling(pooling);
    }

    std::string Version() const { return "1.0"; }
    void setVersion(const std::string&) {}

    std::function<void(THdbc&)> BeforeConnect;
    std::function<void(THdbc&)> AfterConnect;
    std::function<void(THdbc&)> BeforeDisconnect;
    std::function<void(THdbc&)> AfterDisconnect;

    // Opens the connection; nothing when it is open. Throws EODBC with the driver's records.
    void Connect();
    // Closes the statements and the connection; nothing when it is closed. Throws EODBC.
    void Disconnect();

    // True when Connect goes through SQLDriverConnect with ConnectionString().
    bool UsesConnectionString() const;
    // The connection string as the properties give it; this is what the program shows. The
    // driver gets it with the server name resolved (DriverConnectionString).
    std::string ConnectionString() const;

    SQLHDBC Handle() const { return hdbc_; }
    bool SupportsDescribeParam() const { return describeParam_; }

    // Closes everything without raising and frees the connection handle.
    void Terminate() noexcept;

    // Raises EODBC for return code `rc` of a call on the connection handle. When the driver
    // reports the connection broken, the connection is dropped first.
    void RaiseError(SQLRETURN rc);
    // The same for a statement of this connection, with the statement's records.
    void RaiseStatementError(const THstmt* owner, SQLHSTMT hstmt, SQLRETURN rc);

    // Allocates the connection handle when there is none. Throws EODBC.
    void Init();

    void Register(THstmt* stmt);
    void Unregister(THstmt* stmt);

private:
    bool IsDead() const;
    void TearDownIfBroken(const std::vector<TErrorRec>& errors, SQLRETURN rc);
    void ApplyCursorLib();
    void ApplyIsolation();

    SQLHDBC hdbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    bool describeParam_ = false;
    std::vector<THstmt*> statements_;
};

} // namespace obnovnik
