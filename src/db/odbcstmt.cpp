/*
 * Wraps one ODBC statement handle on a THdbc. Init connects and allocates the handle lazily,
 * Prepare or Execute run the translated SQL, and Fetch binds the result columns on first use and
 * reads rows into their buffers. The statement registers with its connection, and DetachConnection
 * drops the handle and forgets the connection. The flags prepared_, executed_, noData_, bound_,
 * cursorMayBeOpen_ and markers_ record what the handle holds, so Close frees only what was used
 * and Terminate resets all of it. Long columns are read with SQLGetData in BlobSize chunks, either
 * at each Fetch or when first asked for.
 */
#include "db/odbcstmt.h"

#include "db/odbcdbc.h"
#include "db/odbcerrors.h"
#include "db/odbcsqltext.h"
#include "db/odbctext.h"

#include <algorithm>

namespace obnovnik {

namespace {

// SQL_BIGINT is included, so a 64-bit column also has its sign checked.
bool IsIntegerType(SQLSMALLINT sqlType) {
    return sqlType == SQL_INTEGER || sqlType == SQL_SMALLINT || sqlType == SQL_TINYINT ||
           sqlType == SQL_BIGINT;
}

} // namespace

THstmt::THstmt(THdbc* hdbc) {
    setHdbc(hdbc);
}

THstmt::~THstmt() {
    // Terminate frees the handle first; Unregister then removes the pointer so the connection no
    // longer reaches this statement.
    Terminate();
    if (hdbc_ != nullptr) {
        hdbc_->Unregister(this);
    }
}

void THstmt::setHdbc(THdbc* hdbc) {
    if (hdbc == hdbc_) {
        return;
    }
    // The handle belongs to the old connection, so it is freed; Init allocates a new one on the
    // new connection.
    Terminate();
    if (hdbc_ != nullptr) {
        hdbc_->Unregister(this);
    }
    hdbc_ = hdbc;
    if (hdbc_ != nullptr) {
        hdbc_->Register(this);
    }
}

void THstmt::DetachConnection() noexcept {
    Terminate();
    // Unlike setHdbc, this does not call Unregister, so the connection's list is left as it is.
    hdbc_ = nullptr;
}

void THstmt::setSQL(const std::string& text) {
    if (hstmt_ != SQL_NULL_HSTMT) {
        // Closing drops the old text's cursor and parameters; clearing prepared_ makes the next
        // Execute run the new text directly.
        Close();
    }
    prepared_ = false;
    executed_ = false;
    sql_ = text;
}

void THstmt::RaiseError(SQLRETURN rc) {
    // With a connection, its RaiseStatementError raises and may first drop the connection; without
    // one, the exception is built here from the handle's own records.
    if (hdbc_ != nullptr) {
        hdbc_->RaiseStatementError(this, hstmt_, rc);
        return;
    }
    throw EODBC(this, TODBCOwnerKind::Statement, rc,
                CollectDiagnostics(SQL_HANDLE_STMT, hstmt_, rc));
}

void THstmt::ApplyAttribute(SQLINTEGER attribute, uint32_t value) {
    SQLULEN current = 0;
    // A failed read falls through to the set call; a matching value skips it.
    if (Succeeded(SQLGetStmtAttr(hstmt_, attribute, &current, sizeof current, nullptr)) &&
        current == value) {
        return;
    }
    const SQLRETURN rc = SQLSetStmtAttr(
        hstmt_, attribute, reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(value)), 0);
    if (!Succeeded(rc)) {
        RaiseError(rc);
    }
}

void THstmt::Init() {
    if (hstmt_ != SQL_NULL_HSTMT) {
        return;
    }
    if (hdbc_ == nullptr) {
        throw EODBCUsage("Property Hdbc of " + Name + " not set.");
    }
    // Connect does nothing on an open connection, so the first use of a statement opens its
    // connection only when needed.
    hdbc_->Connect();
    hdbc_->Register(this);
    SQLHSTMT handle = SQL_NULL_HSTMT;
    const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, hdbc_->Handle(), &handle);
    if (!Succeeded(rc)) {
        // The failure is reported through the connection handle, since no statement handle exists
        // yet; hstmt_ stays null.
        hdbc_->RaiseError(rc);
        return;
    }
    hstmt_ = handle;
    // hstmt_ is set before the attributes, so a refused value raises EODBC with the handle kept,
    // and Terminate or the destructor frees it.
    ApplyAttribute(SQL_ATTR_CONCURRENCY, ConcurrencyType);
    ApplyAttribute(SQL_ATTR_CURSOR_TYPE, CursorType);
    ApplyAttribute(SQL_ATTR_ROW_ARRAY_SIZE, RowSetSize);
    // No parameter array is in use; a driver that refuses the setting does no harm then. The
    // handle keeps it for every statement it runs.
    SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(0), 0);
}

void THstmt::Prepare() {
    Init();
    if (BeforePrepare) {
        BeforePrepare(*this);
    }
    paramNames_.clear();
    // The text is translated at every Prepare, so the parameter names always match the current
    // text.
    std::string text = TranslateSqlText(sql_, paramNames_);
    NoteMarkers(text);
    // Set before the call, so a failed prepare still leads Close to run SQLFreeStmt on the handle.
    cursorMayBeOpen_ = true;
    const SQLRETURN rc = SQLPrepare(hstmt_, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    if (!Succeeded(rc)) {
        RaiseError(rc);
        return;
    }
    prepared_ = true;
    if (AfterPrepare) {
        AfterPrepare(*this);
    }
}

void THstmt::Execute() {
    Init();
    if (BeforeExecute) {
        BeforeExecute(*this);
    }
    // Columns bound for the previous result set are dropped; Fetch binds the new ones on first
    // use.
    DropColumns();
    SQLRETURN rc;
    if (prepared_) {
        cursorMayBeOpen_ = true;
        rc = SQLExecute(hstmt_);
    } else {
        paramNames_.clear();
        std::string text = TranslateSqlText(sql_, paramNames_);
        NoteMarkers(text);
        cursorMayBeOpen_ = true;
        rc = SQLExecDirect(hstmt_, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    }
    // SQL_NO_DATA counts as success, as for an UPDATE that matches no rows; noData_ then makes
    // Fetch return false without binding.
    if (!Succeeded(rc) && rc != SQL_NO_DATA) {
        RaiseError(rc);
        return;
    }
    noData_ = rc == SQL_NO_DATA;
    if (AfterExecute) {
        AfterExecute(*this);
    }
    // Set after AfterExecute, so during the callback executed_ still holds its earlier value.
    executed_ = true;
}

void THstmt::DropColumns() {
    if (bound_ && hstmt_ != SQL_NULL_HSTMT) {
        // SQL_UNBIND is called only when something was bound; the buffers it releases belong to
        // columns_, which is cleared next.
        SQLFreeStmt(hstmt_, SQL_UNBIND);
    }
    columns_.clear();
    colNames_.clear();
    bound_ = false;
}

void THstmt::NoteMarkers(const std::string& text) {
    // Only a text with markers can have had parameters bound to it through Handle().
    markers_ = markers_ || text.find('?') != std::string::npos;
}

void THstmt::BindColumns() {
    DropColumns();
    SQLSMALLINT count = 0;
    SQLRETURN rc = SQLNumResultCols(hstmt_, &count);
    if (!Succeeded(rc)) {
        RaiseError(rc);
        return;
    }
    // A RowSetSize of 0 still gets one row of buffer.
    const size_t rows = std::max<uint32_t>(RowSetSize, 1);
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
        rc = SQLDescribeCol(hstmt_, i, name, sizeof name, &nameLength, &type, &size, &digits,
                            &nullable);
        if (!Succeeded(rc)) {
            RaiseError(rc);
            return;
        }
        // Only an integer's C type depends on its sign.
        SQLLEN isUnsigned = SQL_FALSE;
        if (IsIntegerType(type)) {
            // A failed attribute call leaves isUnsigned at SQL_FALSE, so the column binds as
            // signed.
            SQLColAttribute(hstmt_, i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        }
        columns_.push_back(MakeColumnBinding(reinterpret_cast<const char*>(name), type, size,
                                             digits, nullable, isUnsigned == SQL_TRUE, rows));
        colNames_.push_back(columns_.back().Name);
        TColumnBinding& column = columns_.back();
        // The buffer holds `rows` elements of ElementSize bytes, and the indicator array receives
        // each row's length or SQL_NULL_DATA.
        if (column.Bound) {
            rc = SQLBindCol(hstmt_, i, column.CType, column.Buffer.data(),
                            static_cast<SQLLEN>(column.ElementSize), column.Indicator.data());
            if (!Succeeded(rc)) {
                RaiseError(rc);
                return;
            }
        }
    }
    // One status entry per rowset row; reassigning may move the array, which the next check
    // catches.
    rowStatus_.assign(rows, 0);
    // The handle keeps both pointers from one result set to the next.
    if (rowStatusSet_ != rowStatus_.data()) {
        // Set only when the array's address changed, such as after a different row count.
        SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_STATUS_PTR, rowStatus_.data(), 0);
        rowStatusSet_ = rowStatus_.data();
    }
    if (!rowsFetchedSet_) {
        // rowsFetched_ is a member whose address stays fixed, so one set lasts until Terminate
        // frees the handle.
        SQLSetStmtAttr(hstmt_, SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched_, 0);
        rowsFetchedSet_ = true;
    }
    bound_ = true;
}

void THstmt::CheckTruncation(SQLRETURN rc) {
    // A value cut to fit its buffer would be read as a different value.
    bool cut = false;
    for (const auto& column : columns_) {
        if (column.Bound && column.CType == SQL_C_CHAR) {
            for (SQLLEN length : column.Indicator) {
                // An indicator at least ElementSize means the value and its terminator did not
                // fit: ElementSize 11 and a 15-character value give length 15.
                cut = cut || (length >= 0 && static_cast<size_t>(length) >= column.ElementSize);
            }
        }
    }
    if (rc == SQL_SUCCESS_WITH_INFO || cut) {
        // The records are read as for a warning even when rc is SQL_SUCCESS, since a cut seen
        // through the indicators is fatal without any driver record.
        auto errors = CollectDiagnostics(SQL_HANDLE_STMT, hstmt_, SQL_SUCCESS_WITH_INFO);
        // 01004 is the SQLSTATE for string data right-truncated; other warnings pass.
        if (cut || HasState(errors, "01004")) {
            throw EODBC(this, TODBCOwnerKind::Statement, rc, std::move(errors));
        }
    }
}

void THstmt::ReadLongColumn(size_t index) {
    TColumnBinding& column = columns_[index];
    const auto number = static_cast<SQLUSMALLINT>(index + 1);
    column.Stream.clear();
    // Starts as null, so a column whose first SQLGetData reports SQL_NULL_DATA stays null.
    column.Indicator[0] = SQL_NULL_DATA;
    // At least 2 bytes, so a character chunk keeps one data byte beside its terminator.
    std::string chunk(static_cast<size_t>(std::max(BlobSize, 2)), '\0');
    // Character chunks end in a terminator that is not part of the value.
    const size_t room = chunk.size() - (column.CType == SQL_C_CHAR ? 1 : 0);
    for (;;) {
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(hstmt_, number, column.CType, chunk.data(),
                                        static_cast<SQLLEN>(chunk.size()), &length);
        if (rc == SQL_NO_DATA) {
            break;
        }
        if (!Succeeded(rc)) {
            RaiseError(rc);
            return;
        }
        if (length == SQL_NULL_DATA) {
            break;
        }
        column.Indicator[0] = 0;
        // Trace with BlobSize 100 and SQL_C_CHAR: room is 99; a 250-character value gives length
        // 250 with a warning, so 99 bytes are kept, then 151 gives 99 more, then 52 fits and ends
        // the loop with 250 bytes.
        const bool more =
            rc == SQL_SUCCESS_WITH_INFO &&
            (length == SQL_NO_TOTAL || (length >= 0 && static_cast<size_t>(length) > room));
        if (more) {
            column.Stream.append(chunk.data(), room);
            continue;
        }
        // Without a total on a final piece there is no telling how many bytes are valid, so the
        // read fails.
        if (length == SQL_NO_TOTAL) {
            throw EODBCUsage(
                "Unable to retrieve blob.  You may have to increase the BlobSize property.");
        }
        column.Stream.append(chunk.data(), std::min(static_cast<size_t>(length), room));
        break;
    }
    // The indicator then holds the value's full length across all chunks, not just the last
    // chunk's.
    column.Indicator[0] = column.Indicator[0] == SQL_NULL_DATA
                              ? SQL_NULL_DATA
                              : static_cast<SQLLEN>(column.Stream.size());
    column.StreamRead = true;
}

bool THstmt::Fetch(SQLSMALLINT direction, SQLLEN offset) {
    Init();
    if (BeforeFetch) {
        BeforeFetch(*this);
    }
    // Binding waits for the first fetch after Execute; noData_ skips it because there is no result
    // set.
    if (!noData_ && !bound_) {
        BindColumns();
    }
    // A statement without a result set has no rows.
    if (noData_ || (executed_ && columns_.empty())) {
        rowsFetched_ = 0;
        return false;
    }
    // A plain forward fetch uses SQLFetch only with the driver's cursors; scrolling or the cursor
    // library goes through SQLFetchScroll.
    const SQLRETURN rc = direction == SQL_FETCH_NEXT && hdbc_->CursorLib == SQL_CUR_USE_DRIVER
                             ? SQLFetch(hstmt_)
                             : SQLFetchScroll(hstmt_, direction, offset);
    if (rc == SQL_NO_DATA) {
        rowsFetched_ = 0;
        return false;
    }
    if (!Succeeded(rc)) {
        RaiseError(rc);
        return false;
    }
    CheckTruncation(rc);
    for (size_t i = 0; i < columns_.size(); ++i) {
        // Reset for each row so that a deferred long column is read again for the new row.
        columns_[i].StreamRead = false;
        // With BlobDeferral, a long column is read only when ColAsString or ColAsInteger asks for
        // it.
        if (columns_[i].Long && !BlobDeferral) {
            ReadLongColumn(i);
        }
    }
    if (AfterFetch) {
        AfterFetch(*this);
    }
    return true;
}

std::string THstmt::ColAsString(int column) {
    // Columns are numbered from 1; a number out of range gives an empty string rather than an
    // error.
    if (column <= 0 || static_cast<size_t>(column) > columns_.size()) {
        return "";
    }
    const auto index = static_cast<size_t>(column - 1);
    if (columns_[index].Long && !columns_[index].StreamRead) {
        ReadLongColumn(index);
    }
    return ColumnText(columns_[index], 0, StringTrimming);
}

int32_t THstmt::ColAsInteger(int column) {
    if (column <= 0 || static_cast<size_t>(column) > columns_.size()) {
        return 0;
    }
    const auto index = static_cast<size_t>(column - 1);
    if (columns_[index].Long && !columns_[index].StreamRead) {
        ReadLongColumn(index);
    }
    return ColumnInteger(columns_[index], 0);
}

int THstmt::ColByName(std::string_view name) {
    // Lets a name be looked up right after Execute, before any Fetch has bound the columns.
    if (!bound_ && executed_ && !noData_ && hstmt_ != SQL_NULL_HSTMT) {
        BindColumns();
    }
    for (size_t i = 0; i < colNames_.size(); ++i) {
        if (SameAsciiText(colNames_[i], name)) {
            return static_cast<int>(i + 1);
        }
    }
    // Unknown names throw, whereas ColAsString returns empty for a bad number.
    throw EODBCUsage("Identifier " + std::string(name) + " not found in result set.");
}

bool THstmt::MoreResults() {
    if (hstmt_ == SQL_NULL_HSTMT) {
        return false;
    }
    const SQLRETURN rc = SQLMoreResults(hstmt_);
    if (rc == SQL_NO_DATA) {
        return false;
    }
    if (!Succeeded(rc)) {
        RaiseError(rc);
        return false;
    }
    // The next result set has its own columns; noData_ is cleared so that Fetch binds them.
    DropColumns();
    noData_ = false;
    return true;
}

void THstmt::Close() {
    // Nothing has run since the last close: there is no cursor, binding or parameter to drop.
    if (hstmt_ != SQL_NULL_HSTMT && cursorMayBeOpen_) {
        const SQLRETURN rc = SQLFreeStmt(hstmt_, SQL_CLOSE);
        if (!Succeeded(rc)) {
            RaiseError(rc);
            return;
        }
        // Cleared only after SQL_CLOSE succeeds, so a failed close is tried again at the next
        // Close.
        cursorMayBeOpen_ = false;
        if (markers_) {
            SQLFreeStmt(hstmt_, SQL_RESET_PARAMS);
            markers_ = false;
        }
        if (bound_) {
            SQLFreeStmt(hstmt_, SQL_UNBIND);
        }
    }
    // The bookkeeping is cleared even when no cursor was open, so Close always leaves the
    // statement ready for new text.
    paramNames_.clear();
    columns_.clear();
    colNames_.clear();
    bound_ = false;
    prepared_ = false;
    executed_ = false;
    noData_ = false;
}

void THstmt::Terminate() noexcept {
    if (hstmt_ != SQL_NULL_HSTMT) {
        SQLFreeHandle(SQL_HANDLE_STMT, hstmt_);
        hstmt_ = SQL_NULL_HSTMT;
    }
    cursorMayBeOpen_ = false;
    markers_ = false;
    // The freed handle held the row-status and rows-fetched pointers, so BindColumns sets them
    // again on the next handle.
    rowStatusSet_ = nullptr;
    rowsFetchedSet_ = false;
    columns_.clear();
    colNames_.clear();
    bound_ = false;
    prepared_ = false;
    executed_ = false;
    noData_ = false;
}

} // namespace obnovnik
