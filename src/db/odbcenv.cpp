/*
 * Holds the process's single ODBC environment handle, allocated lazily by Handle and freed by
 * Terminate, together with the connections registered on it. Connections call Register and
 * Unregister, and Terminate walks a copy of that list so each one can unregister while it is torn
 * down. The pooling mode is applied process-wide only in Init, so setConnectionPooling on a live
 * environment drops everything first. RaiseError turns a failed environment call into EODBC and,
 * under the shared error policy, drops the environment first on a connection exception.
 */
#include "db/odbcenv.h"

#include "db/odbcdbc.h"
#include "db/odbcerrors.h"

#include <sqlext.h>

#include <algorithm>

namespace obnovnik {

namespace {

// cpDefault and cpOff both map to SQL_CP_OFF here; Init never calls this for cpDefault, so that
// mode leaves the process setting alone.
SQLUINTEGER PoolingValue(TConnectionPooling pooling) {
    switch (pooling) {
    case TConnectionPooling::cpOnePerDriver:
        return SQL_CP_ONE_PER_DRIVER;
    case TConnectionPooling::cpOnePerEnv:
        return SQL_CP_ONE_PER_HENV;
    default:
        return SQL_CP_OFF;
    }
}

} // namespace

THenv& THenv::Instance() {
    // Function-local static: created on first use and destroyed at program exit, when the
    // destructor frees the handle.
    static THenv env;
    return env;
}

THenv::~THenv() {
    Terminate();
}

SQLHENV THenv::Handle() {
    if (henv_ == SQL_NULL_HENV) {
        Init();
    }
    return henv_;
}

void THenv::Init() {
    if (pooling_ != TConnectionPooling::cpDefault) {
        // The pooling attribute is process-wide: read and set with a null environment.
        SQLUINTEGER current = 0;
        // The attribute is written only when the current value differs; a failed read skips the
        // write.
        if (Succeeded(
                SQLGetEnvAttr(SQL_NULL_HENV, SQL_ATTR_CONNECTION_POOLING, &current, 0, nullptr)) &&
            current != PoolingValue(pooling_)) {
            const SQLRETURN rc = SQLSetEnvAttr(
                SQL_NULL_HENV, SQL_ATTR_CONNECTION_POOLING,
                reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(PoolingValue(pooling_))), 0);
            if (!Succeeded(rc)) {
                throw EODBC(this, TODBCOwnerKind::Environment, rc,
                            CollectDiagnostics(SQL_HANDLE_ENV, SQL_NULL_HENV, rc));
            }
        }
    }
    SQLHENV handle = SQL_NULL_HENV;
    // A failed allocation leaves nothing to free; its diagnostics are read from whatever handle
    // value came back.
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle);
    if (!Succeeded(rc)) {
        throw EODBC(this, TODBCOwnerKind::Environment, rc,
                    CollectDiagnostics(SQL_HANDLE_ENV, handle, rc));
    }
    rc =
        SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!Succeeded(rc)) {
        auto errors = CollectDiagnostics(SQL_HANDLE_ENV, handle, rc);
        // Diagnostics are collected before the handle is freed, since they live on the handle;
        // henv_ stays null, so the next Handle call tries again.
        SQLFreeHandle(SQL_HANDLE_ENV, handle);
        throw EODBC(this, TODBCOwnerKind::Environment, rc, std::move(errors));
    }
    henv_ = handle;
}

void THenv::setConnectionPooling(TConnectionPooling pooling) {
    if (pooling == pooling_) {
        return;
    }
    // Pooling is read only in Init, so a live environment must be dropped for a new mode to take
    // effect; the next Handle call reallocates with it.
    if (Initialised()) {
        Terminate();
    }
    pooling_ = pooling;
}

void THenv::Terminate() {
    // While the scope lives, RaiseError calls from connections being dropped return without
    // throwing.
    TeardownScope scope(*this);
    // Each connection unregisters itself as it is terminated.
    const auto connections = connections_;
    for (THdbc* dbc : connections) {
        dbc->Terminate();
    }
    if (henv_ != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, henv_);
        henv_ = SQL_NULL_HENV;
    }
}

void THenv::Register(THdbc* dbc) {
    // Duplicates are ignored, so a connection appears at most once.
    if (std::find(connections_.begin(), connections_.end(), dbc) == connections_.end()) {
        connections_.push_back(dbc);
    }
}

void THenv::Unregister(THdbc* dbc) {
    connections_.erase(std::remove(connections_.begin(), connections_.end(), dbc),
                       connections_.end());
}

void THenv::RaiseError(SQLRETURN rc) {
    // During Terminate, errors are swallowed so the teardown can finish.
    if (InTeardown()) {
        return;
    }
    auto errors = CollectDiagnostics(SQL_HANDLE_ENV, henv_, rc);
    // The records are collected before Terminate frees the handle, so the exception still carries
    // them.
    if (policy_.TearDown && HasConnectionException(errors)) {
        Terminate();
    }
    throw EODBC(this, TODBCOwnerKind::Environment, rc, std::move(errors));
}

} // namespace obnovnik
