#pragma once

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

namespace obnovnik {

// One diagnostic record as SQLGetDiagRec gives it.
struct OdbcDiag {
    std::string state;
    SQLINTEGER native = 0;
    std::string text;
};

// An ODBC environment and connection through the real driver manager, with the fixture's own
// odbcinst.ini (the FreeTDS driver registered as "SQL Server"). Freed by the destructor.
class OdbcConnection {
public:
    OdbcConnection();
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    SQLRETURN Connect(const std::string& connectionString);
    // Connect that must succeed; throws with the driver's messages otherwise.
    void Open(const std::string& connectionString);
    void Disconnect();
    std::vector<OdbcDiag> Diagnostics() const;
    SQLHDBC Handle() const { return dbc_; }

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
};

// A statement on an open connection.
class OdbcStatement {
public:
    explicit OdbcStatement(OdbcConnection& connection);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;

    SQLRETURN Execute(const std::string& sql);
    // Execute that must succeed (with or without info); throws with the diagnostics otherwise.
    void Run(const std::string& sql);
    bool Fetch();
    SQLRETURN MoreResults();
    void Close();
    SQLSMALLINT Columns();
    SQLLEN RowCount();

    struct Description {
        std::string name;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
    };
    Description Describe(SQLUSMALLINT column);
    // The column of the current row as UTF-8 text; nothing for NULL.
    std::optional<std::string> Text(SQLUSMALLINT column);
    // The column by its (case-insensitive) name.
    std::optional<std::string> Text(const std::string& name);
    // Every row of the current result set, columns joined with "|" (NULL as "NULL").
    std::vector<std::string> Rows();

    std::vector<OdbcDiag> Diagnostics() const;
    SQLHSTMT Handle() const { return stmt_; }

private:
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// Runs `sql` on a new statement and returns all rows of its first result set.
std::vector<std::string> QueryRows(OdbcConnection& connection, const std::string& sql);

std::string DescribeDiags(const std::vector<OdbcDiag>& diags);

} // namespace obnovnik
