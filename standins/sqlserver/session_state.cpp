/*
 * Switches a session's current database. OpenDatabase resolves the name through the database
 * folder, records the session as its user in the registry, and then opens the SQLite file.
 * UseDatabase also reports the change to the client. Every failure throws SqlFailure carrying the
 * SQL Server error number a client expects.
 */
#include "session_state.h"

#include "sql_error.h"

namespace obnovnik::standin {

namespace {

// Long enough to outwait a BACKUP that reads the file, short enough to answer while a client waits.
constexpr int kBusyTimeoutMs = 5000;

} // namespace

void OpenDatabase(SessionState& session, const std::string& name) {
    const auto found = session.server.folder.Find(name);
    if (!found) {
        throw SqlFailure(DatabaseDoesNotExist(name));
    }
    // Registering before opening means a database that a restore has claimed is refused here.
    if (!session.server.registry.Enter(session.spid, *found)) {
        throw SqlFailure(SqlMessage{927, 2, 14,
                                    "Database '" + *found +
                                        "' cannot be opened. It is in the middle of a restore."});
    }
    std::string error;
    // With NOMUTEX, SQLite adds no locking of its own, so the connection must only be used from
    // one thread at a time.
    SqliteDb db = OpenSqlite(session.server.folder.FileOf(*found).c_str(),
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, error);
    if (!db) {
        // Points the registry back at the database the session still has open, since session.db
        // and session.database stay unchanged.
        session.server.registry.Enter(session.spid, session.database);
        throw SqlFailure(SqlMessage{945, 2, 14,
                                    "Database '" + *found +
                                        "' cannot be opened due to inaccessible files or "
                                        "insufficient memory or disk space. " +
                                        error});
    }
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    session.db = std::move(db);
    session.database = *found;
}

void UseDatabase(SessionState& session, const std::string& name, TokenWriter& out) {
    // Copied first, because OpenDatabase overwrites session.database and the EnvChange needs the
    // old name.
    const std::string old = session.database;
    OpenDatabase(session, name);
    out.EnvChange(1, session.database, old);
    out.Info(
        InformationMessage(5701, 1, "Changed database context to '" + session.database + "'."));
}

} // namespace obnovnik::standin
