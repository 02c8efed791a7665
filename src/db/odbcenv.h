#pragma once

#include <sql.h>

#include <vector>

namespace obnovnik {

class THdbc;

enum class TConnectionPooling { cpDefault, cpOff, cpOnePerDriver, cpOnePerEnv };

// The error policy that every handle shares.
struct TODBCError {
    // Drop a connection that the driver reports broken, so that the next use reconnects.
    bool TearDown = true;
};

// The one ODBC environment of the process, set up for ODBC 3 on first use by a connection.
class THenv {
public:
    static THenv& Instance();

    THenv(const THenv&) = delete;
    THenv& operator=(const THenv&) = delete;

    // The environment handle; allocates it on first use. Throws EODBC.
    SQLHENV Handle();
    bool Initialised() const { return henv_ != SQL_NULL_HENV; }

    TConnectionPooling ConnectionPooling() const { return pooling_; }
    // A different mode for an environment in use closes and frees all its connections first.
    void setConnectionPooling(TConnectionPooling pooling);

    TODBCError& ErrorPolicy() { return policy_; }
    // True while connections are being dropped: failures then raise nothing.
    bool InTeardown() const { return teardown_ > 0; }

    // Closes and frees every connection, then the environment handle. Never throws.
    void Terminate();

    void Register(THdbc* dbc);
    void Unregister(THdbc* dbc);

    // Raises EODBC for return code `rc` of a call on the environment handle; a connection
    // exception drops the whole environment first. Does nothing in teardown.
    void RaiseError(SQLRETURN rc);

    // Marks a stretch in which failures raise nothing (a connection being dropped).
    class TeardownScope {
    public:
        explicit TeardownScope(THenv& env) : env_(env) { ++env_.teardown_; }
        ~TeardownScope() { --env_.teardown_; }
        TeardownScope(const TeardownScope&) = delete;
        TeardownScope& operator=(const TeardownScope&) = delete;

    private:
        THenv& env_;
    };

private:
    THenv() = default;
    ~THenv();
    void Init();

    SQLHENV henv_ = SQL_NULL_HENV;
    TConnectionPooling pooling_ = TConnectionPooling::cpDefault;
    TODBCError policy_;
    int teardown_ = 0;
    std::vector<THdbc*> connections_;
};

} // namespace obnovnik
