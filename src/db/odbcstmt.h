#pragma once

#include "db/odbccolumn.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

class THdbc;

enum class TEmptyToNull { enNever, enAlways, enIfNullable };
enum class TNoRowsAffected { nrByInsert, nrByUpdate, nrByDelete, nrByRefresh };

// A statement on a connection: run a text, walk its rows and result sets, read columns.
class THstmt {
public:
    explicit THstmt(THdbc* hdbc = nullptr);
    ~THstmt();
    THstmt(const THstmt&) = delete;
    THstmt& operator=(const THstmt&) = delete;

    std::string Name; // shown in usage errors

    THdbc* Hdbc() const { return hdbc_; }
    // Releases the handle on the previous connection first.
    void setHdbc(THdbc* hdbc);

    const std::string& SQL() const { return sql_; }
    // Closes an open result set first.
    void setSQL(const std::string& text);

    uint32_t ConcurrencyType = SQL_CONCUR_READ_ONLY;
    uint32_t CursorType = SQL_CURSOR_FORWARD_ONLY;
    uint32_t RowSetSize = 1;
    int32_t BlobSize = 32768;
    bool BlobDeferral = false;
    bool ExecAsync = false; // kept for the callers' settings; calls always block
    TEmptyToNull EmptyStringToNull = TEmptyToNull::enNever;
    TStringTrimming StringTrimming = TStringTrimming::stTrimTrailing;
    std::set<TNoRowsAffected> NoRowsAffected{TNoRowsAffected::nrByUpdate};

    std::function<void(THstmt&)> BeforePrepare;
    std::function<void(THstmt&)> AfterPrepare;
    std::function<void(THstmt&)> BeforeExecute;
    std::function<void(THstmt&)> AfterExecute;
    std::function<void(THstmt&)> BeforeFetch;
    std::function<void(THstmt&)> AfterFetch;

    // Connects the connection when needed and allocates the handle. Throws EODBCUsage without
    // a connection, EODBC on failure.
    void Init();
    void Prepare();
    // Runs the text (prepared or directly). Throws EODBC; SQL_NO_DATA is no error.
    void Execute();
    // True when a row was fetched, false at the end of the result set. Throws EODBC, also
    // when the driver had to cut a value.
    bool Fetch(SQLSMALLINT direction, SQLLEN offset = 0);
    bool FetchNext() { return Fetch(SQL_FETCH_NEXT); }

    // Column `column` (from 1) of the first row of the row set: empty text or 0 when there is
    // no such column or the value is NULL.
    std::string ColAsString(int column);
    int32_t ColAsInteger(int column);
    // The number of the first result column with that name in any letter case. Throws
    // EODBCUsage "Identifier <name> not found in result set.".
    int ColByName(std::string_view name);
    std::string ColAsStringByName(std::string_view name) { return ColAsString(ColByName(name)); }
    int32_t ColAsIntegerByName(std::string_view name) { return ColAsInteger(ColByName(name)); }
    const std::vector<std::string>& ColNames() const { return colNames_; }
    const std::vector<TColumnBinding>& Columns() const { return columns_; }

    // Moves to the next result set: true when there is one. Throws EODBC.
    bool MoreResults();
    // Ends the current result set; the handle stays. Throws EODBC.
    void Close();
    // Frees the handle without raising.
    void Terminate() noexcept;

    const std::vector<std::string>& ParamNames() const { return paramNames_; }
    SQLHSTMT Handle() const { return hstmt_; }
    SQLULEN RowsFetched() const { return rowsFetched_; }
    bool Prepared() const { return prepared_; }
    bool Executed() const { return executed_; }

    // The connection is being destroyed.
    void DetachConnection() noexcept;

private:
    void RaiseError(SQLRETURN rc);
    void ApplyAttribute(SQLINTEGER attribute, uint32_t value);
    void BindColumns();
    void DropColumns();
    void ReadLongColumn(size_t index);
    void CheckTruncation(SQLRETURN rc);
    void NoteMarkers(const std::string& text);

    THdbc* hdbc_ = nullptr;
    std::string sql_;
    SQLHSTMT hstmt_ = SQL_NULL_HSTMT;
    bool prepared_ = false;
    bool executed_ = false;
    bool noData_ = false;
    bool bound_ = false;
    std::vector<std::string> colNames_;
    std::vector<std::string> paramNames_;
    std::vector<TColumnBinding> columns_;
    std::vector<SQLUSMALLINT> rowStatus_;
    SQLULEN rowsFetched_ = 0;
    // What the handle holds, so that Close and BindColumns make only the calls they need.
    bool cursorMayBeOpen_ = false;
    bool markers_ = false;
    const SQLUSMALLINT* rowStatusSet_ = nullptr;
    bool rowsFetchedSet_ = false;
};

} // namespace obnovnik
