/*
 * Manages one ODBC connection handle: it is allocated from the shared environment, connected
 * through SQLConnect or SQLDriverConnect, disconnected, freed, and its failures are turned into
 * EODBC exceptions. Statements are tracked through Register and Unregister and are terminated
 * before the connection disconnects or frees its handle. Errors from the connection and from its
 * statements share one path: collect the diagnostics, possibly tear down a broken link, then
 * throw, unless the environment is in teardown. The Before and After callbacks run only when
 * Connect or Disconnect actually changes the state.
 */
#include "db/odbcdbc.h"

#include "db/odbcconnectstring.h"
#include "db/odbcserver_resolve.h"
#include "db/odbcstmt.h"

#include <algorithm>
#include <cstdint>

namespace obnovnik {

namespace {

// Integer-valued attributes are passed in the pointer argument itself, not through a buffer.
SQLPOINTER IntegerAttribute(uint32_t value) {
    return reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(value));
}

} // namespace

THdbc::THdbc() {
    // The environment is created first so that it is destroyed after every connection.
    THenv::Instance();
}

THdbc::~THdbc() {
    Terminate();
    // Iterates over a copy, so the loop stays valid if detaching a statement changes statements_.
    const auto statements = statements_;
    for (THstmt* stmt : statements) {
        stmt->DetachConnection();
    }
}

void THdbc::setConnected(bool connected) {
    if (connected) {
        Connect();
    } else {
        Disconnect();
    }
}

// SQLConnect takes only DSN, user and password, so a driver name, extra attributes or any
// prompting mode requires SQLDriverConnect.
bool THdbc::UsesConnectionString() const {
    return InfoPrompt != SQL_DRIVER_NOPROMPT || !Driver.empty() || !Attributes.empty();
}

std::string THdbc::ConnectionString() const {
    return BuildConnectionString(DataSource, UserName, Password, Driver, Attributes);
}

// The handle is allocated at most once. If allocation fails and env.RaiseError returns instead of
// throwing, hdbc_ stays null, and Connect then does nothing.
void THdbc::Init() {
    if (hdbc_ != SQL_NULL_HDBC) {
        return;
    }
    THenv& env = THenv::Instance();
    SQLHENV henv = env.Handle();
    SQLHDBC handle = SQL_NULL_HDBC;
    const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, henv, &handle);
    if (!Succeeded(rc)) {
        env.RaiseError(rc);
        return;
    }
    hdbc_ = handle;
    env.Register(this);
    // ODBC requires the cursor-library attribute to be set before connecting, so it is applied as
    // soon as the handle exists.
    ApplyCursorLib();
}

void THdbc::ApplyCursorLib() {
    SQLULEN current = 0;
    // The attribute is written only when it differs from CursorLib; if it cannot be read, it is
    // left as it is.
    if (Succeeded(
            SQLGetConnectAttr(hdbc_, SQL_ATTR_ODBC_CURSORS, &current, sizeof current, nullptr)) &&
        current != CursorLib) {
        const SQLRETURN rc = SQLSetConnectAttr(hdbc_, SQL_ATTR_ODBC_CURSORS,
                                               IntegerAttribute(CursorLib), SQL_IS_UINTEGER);
        if (!Succeeded(rc)) {
            RaiseError(rc);
        }
    }
}

void THdbc::ApplyIsolation() {
    SQLULEN current = 0;
    if (Succeeded(
            SQLGetConnectAttr(hdbc_, SQL_ATTR_TXN_ISOLATION, &current, sizeof current, nullptr)) &&
        current != IsolationLevel) {
        const SQLRETURN rc = SQLSetConnectAttr(hdbc_, SQL_ATTR_TXN_ISOLATION,
                                               IntegerAttribute(IsolationLevel), SQL_IS_UINTEGER);
        if (!Succeeded(rc)) {
            RaiseError(rc);
        }
    }
}

void THdbc::Connect() {
    Init();
    if (connected_ || hdbc_ == SQL_NULL_HDBC) {
        return;
    }
    if (BeforeConnect) {
        BeforeConnect(*this);
    }
    // Applied again because BeforeConnect may have changed CursorLib.
    ApplyCursorLib();
    SQLRETURN rc;
    if (!UsesConnectionString()) {
        // SQLConnect takes non-const buffers, so the properties are copied into local strings
        // first.
        std::string dsn = DataSource;
        std::string user = UserName;
        std::string password = Password;
        rc = SQLConnect(hdbc_, reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS,
                        reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS,
                        reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS);
    } else {
        std::string text = DriverConnectionString(ConnectionString());
        SQLCHAR completed[256] = {};
        SQLSMALLINT completedLength = 0;
        rc = SQLDriverConnect(hdbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                              completed, sizeof completed, &completedLength, InfoPrompt);
    }
    if (!Succeeded(rc)) {
        RaiseError(rc);
        return;
    }
    connected_ = true;
    // Isolation is applied only once the connection succeeds; after that, whether the driver
    // supports SQLDescribeParam is recorded in describeParam_.
    ApplyIsolation();
    SQLUSMALLINT supported = SQL_FALSE;
    describeParam_ = Succeeded(SQLGetFunctions(hdbc_, SQL_API_SQLDESCRIBEPARAM, &supported)) &&
                     supported == SQL_TRUE;
    if (AfterConnect) {
        AfterConnect(*this);
    }
}

void THdbc::Disconnect() {
    if (!connected_) {
        return;
    }
    if (BeforeDisconnect) {
        BeforeDisconnect(*this);
    }
    // The statements release their handles before SQLDisconnect runs. If the disconnect fails,
    // connected_ stays true and AfterDisconnect is not called.
    const auto statements = statements_;
    for (THstmt* stmt : statements) {
        stmt->Terminate();
    }
    const SQLRETURN rc = SQLDisconnect(hdbc_);
    if (!Succeeded(rc)) {
        RaiseError(rc);
        return;
    }
    connected_ = false;
    if (AfterDisconnect) {
        AfterDisconnect(*this);
    }
}

// Each step is guarded, so a repeated call only terminates the statements and unregisters again.
// The environment's teardown scope is held across all of it.
void THdbc::Terminate() noexcept {
    THenv& env = THenv::Instance();
    THenv::TeardownScope scope(env);
    const auto statements = statements_;
    for (THstmt* stmt : statements) {
        stmt->Terminate();
    }
    if (connected_) {
        // A broken connection still disconnects cleanly; nothing is left to report anyway.
        SQLDisconnect(hdbc_);
        connected_ = false;
    }
    if (hdbc_ != SQL_NULL_HDBC) {
        SQLFreeHandle(SQL_HANDLE_DBC, hdbc_);
        hdbc_ = SQL_NULL_HDBC;
    }
    env.Unregister(this);
}

// Returns false when not connected or when the driver cannot report the attribute.
bool THdbc::IsDead() const {
    if (!connected_) {
        return false;
    }
    SQLULEN dead = SQL_CD_FALSE;
    return Succeeded(
               SQLGetConnectAttr(hdbc_, SQL_ATTR_CONNECTION_DEAD, &dead, sizeof dead, nullptr)) &&
           dead == SQL_CD_TRUE;
}

void THdbc::TearDownIfBroken(const std::vector<TErrorRec>& errors, SQLRETURN rc) {
    // The driver reports the first failure on a lost link as something other than "08"; the
    // connection's own dead flag tells.
    if (THenv::Instance().ErrorPolicy().TearDown &&
        (HasConnectionException(errors) || (rc == SQL_ERROR && IsDead()))) {
        Terminate();
    }
}

void THdbc::RaiseError(SQLRETURN rc) {
    if (THenv::Instance().InTeardown()) {
        return;
    }
    // Diagnostics are collected before TearDownIfBroken, because Terminate frees the handle they
    // are read from.
    auto errors = CollectDiagnostics(SQL_HANDLE_DBC, hdbc_, rc);
    TearDownIfBroken(errors, rc);
    throw EODBC(this, TODBCOwnerKind::Connection, rc, std::move(errors));
}

void THdbc::RaiseStatementError(const THstmt* owner, SQLHSTMT hstmt, SQLRETURN rc) {
    if (THenv::Instance().InTeardown()) {
        return;
    }
    auto errors = CollectDiagnostics(SQL_HANDLE_STMT, hstmt, rc);
    TearDownIfBroken(errors, rc);
    throw EODBC(owner, TODBCOwnerKind::Statement, rc, std::move(errors));
}

// Registering the same statement twice keeps one entry, and Unregister removes it.
void THdbc::Register(THstmt* stmt) {
    if (std::find(statements_.begin(), statements_.end(), stmt) == statements_.end()) {
        statements_.push_back(stmt);
    }
}

void THdbc::Unregister(THstmt* stmt) {
    statements_.erase(std::remove(statements_.begin(), statements_.end(), stmt), statements_.end());
}

} // namespace obnovnik
