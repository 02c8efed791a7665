/*
 * Wraps the ODBC C API for the integration tests. OdbcConnection owns an environment and a
 * connection handle, and OdbcStatement owns a statement handle allocated from a connection's
 * handle. The usual path is construct, then Connect or Open, then Run on a statement, then Fetch
 * with Text, or Rows. Failures are thrown with the driver's diagnostic records rendered by
 * DescribeDiags. A statement must be destroyed before its connection, because its handle is a
 * child of the connection's handle.
 */
#include "odbc_client.h"

#include "fixtures/sqlserver_fixture.h"

#include <stdexcept>
#include <strings.h>

namespace obnovnik {

namespace {

// Diagnostic records are numbered from 1, so the loop reads them in order until SQLGetDiagRec
// fails, which happens just past the last record. A handle with no records gives an empty vector.
std::vector<OdbcDiag> Diags(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<OdbcDiag> diags;
    for (SQLSMALLINT record = 1;; ++record) {
        // Six bytes hold the five-character SQLSTATE and its terminator.
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        // Message text longer than 1023 characters is cut to fit this buffer.
        SQLCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(
                SQLGetDiagRec(type, handle, record, state, &native, text, sizeof text, &length))) {
            return diags;
        }
        diags.push_back({reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text)});
    }
}

// The ODBC input parameters take non-const SQLCHAR pointers, so the std::string's text is cast
// rather than copied.
SQLCHAR* Chars(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

} // namespace

// Renders one line per record. For example, state HY000, native 0 and text "x" becomes "HY000/0
// x\n". An empty list gives an empty string.
std::string DescribeDiags(const std::vector<OdbcDiag>& diags) {
    std::string text;
    for (const auto& diag : diags) {
        text += diag.state + "/" + std::to_string(diag.native) + " " + diag.text + "\n";
    }
    return text;
}

OdbcConnection::OdbcConnection() {
    // Runs before any handle is allocated, so the driver manager reads the fixture's
    // configuration.
    SqlServerFixture::OdbcConfig();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)) ||
        !SQL_SUCCEEDED(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
        // A destructor does not run when its constructor throws, so an environment that was
        // already allocated is freed here before throwing.
        if (env_ != SQL_NULL_HENV) {
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
        }
        throw std::runtime_error("cannot allocate ODBC handles");
    }
}

OdbcConnection::~OdbcConnection() {
    // The connection is closed before its handle is freed, and the connection handle is freed
    // before its parent environment.
    Disconnect();
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

SQLRETURN OdbcConnection::Connect(const std::string& connectionString) {
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // The completed connection string written to out is not used. NOPROMPT makes a missing or
    // wrong attribute fail instead of asking for it.
    const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, Chars(connectionString), SQL_NTS, out,
                                          sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    // Only a successful attempt marks the connection open, so Disconnect calls SQLDisconnect only
    // on a live connection.
    connected_ = SQL_SUCCEEDED(rc);
    return rc;
}

void OdbcConnection::Open(const std::string& connectionString) {
    if (!SQL_SUCCEEDED(Connect(connectionString))) {
        throw std::runtime_error("connect failed: " + DescribeDiags(Diagnostics()));
    }
}

void OdbcConnection::Disconnect() {
    if (connected_) {
        SQLDisconnect(dbc_);
        connected_ = false;
    }
}

std::vector<OdbcDiag> OdbcConnection::Diagnostics() const {
    return Diags(SQL_HANDLE_DBC, dbc_);
}

OdbcStatement::OdbcStatement(OdbcConnection& connection) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection.Handle(), &stmt_))) {
        throw std::runtime_error("cannot allocate a statement");
    }
}

OdbcStatement::~OdbcStatement() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

SQLRETURN OdbcStatement::Execute(const std::string& sql) {
    return SQLExecDirect(stmt_, Chars(sql), SQL_NTS);
}

void OdbcStatement::Run(const std::string& sql) {
    const SQLRETURN rc = Execute(sql);
    // SQL_NO_DATA also counts as success, for example a statement that affects no rows.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        throw std::runtime_error(sql + " failed: " + DescribeDiags(Diagnostics()));
    }
}

bool OdbcStatement::Fetch() {
    const SQLRETURN rc = SQLFetch(stmt_);
    if (rc == SQL_NO_DATA) {
        return false;
    }
    if (!SQL_SUCCEEDED(rc)) {
        throw std::runtime_error("fetch failed: " + DescribeDiags(Diagnostics()));
    }
    return true;
}

SQLRETURN OdbcStatement::MoreResults() {
    return SQLMoreResults(stmt_);
}

void OdbcStatement::Close() {
    // Discards the rows that have not been fetched yet, so the statement can be run again.
    SQLCloseCursor(stmt_);
}

SQLSMALLINT OdbcStatement::Columns() {
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt_, &count);
    return count;
}

SQLLEN OdbcStatement::RowCount() {
    SQLLEN count = 0;
    SQLRowCount(stmt_, &count);
    return count;
}

OdbcStatement::Description OdbcStatement::Describe(SQLUSMALLINT column) {
    SQLCHAR name[256] = {};
    SQLSMALLINT nameLength = 0;
    Description description;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    SQLDescribeCol(stmt_, column, name, sizeof name, &nameLength, &description.type,
                   &description.size, &digits, &nullable);
    description.name = reinterpret_cast<char*>(name);
    return description;
}

// Reads the value in 4096-byte chunks. Each truncated call returns SQL_SUCCESS_WITH_INFO and fills
// the chunk with 4095 bytes plus a terminator. For example, a 5000-byte value gives indicator 5000
// on the first call, so 4095 bytes are appended. The second call gives indicator 905 and
// SQL_SUCCESS, so 905 bytes are appended and 5000 bytes are returned.
std::optional<std::string> OdbcStatement::Text(SQLUSMALLINT column) {
    std::string value;
    char chunk[4096];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(stmt_, column, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
        // No data after earlier chunks means the whole value has already been read.
        if (rc == SQL_NO_DATA) {
            return value;
        }
        if (!SQL_SUCCEEDED(rc)) {
            throw std::runtime_error("SQLGetData failed: " + DescribeDiags(Diagnostics()));
        }
        if (indicator == SQL_NULL_DATA) {
            return std::nullopt;
        }
        // When the total is unknown or does not fit, the chunk is full except for its terminator.
        const size_t got =
            indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof chunk)
                ? sizeof chunk - 1
                : static_cast<size_t>(indicator);
        value.append(chunk, got);
        if (rc == SQL_SUCCESS) {
            return value;
        }
    }
}

std::optional<std::string> OdbcStatement::Text(const std::string& name) {
    // Columns() is asked again on each pass. The first column whose name matches, ignoring case,
    // wins.
    for (SQLSMALLINT column = 1; column <= Columns(); ++column) {
        if (strcasecmp(Describe(static_cast<SQLUSMALLINT>(column)).name.c_str(), name.c_str()) ==
            0) {
            return Text(static_cast<SQLUSMALLINT>(column));
        }
    }
    throw std::runtime_error("no column " + name);
}

std::vector<std::string> OdbcStatement::Rows() {
    std::vector<std::string> rows;
    // The column count is read once, before fetching. A NULL value and the text 'NULL' look the
    // same in the result, for example "1|NULL".
    const SQLSMALLINT columns = Columns();
    while (Fetch()) {
        std::string row;
        for (SQLSMALLINT column = 1; column <= columns; ++column) {
            row +=
                (column > 1 ? "|" : "") + Text(static_cast<SQLUSMALLINT>(column)).value_or("NULL");
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<OdbcDiag> OdbcStatement::Diagnostics() const {
    return Diags(SQL_HANDLE_STMT, stmt_);
}

std::vector<std::string> QueryRows(OdbcConnection& connection, const std::string& sql) {
    // The statement is freed when this returns, so only the first result set is ever read.
    OdbcStatement statement(connection);
    statement.Run(sql);
    return statement.Rows();
}

} // namespace obnovnik
