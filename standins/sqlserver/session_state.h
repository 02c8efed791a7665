#pragma once

#include "database_folder.h"
#include "options.h"
#include "session_registry.h"
#include "sqlite_handle.h"
#include "statement_log.h"
#include "token_writer.h"

#include <cstdint>
#include <string>

namespace obnovnik::standin {

// What every session shares.
struct ServerContext {
    const Options& options;
    DatabaseFolder& folder;
    SessionRegistry& registry;
    StatementLog& log;
};

// One logged-in session as the statements see it.
struct SessionState {
    ServerContext& server;
    uint16_t spid = 0;
    std::string userName;
    std::string hostName;
    std::string appName;
    std::string database; // its own spelling
    SqliteDb db;
};

// Makes `name` the session's database and opens its file; throws SqlFailure with 911 when it
// does not exist, 927 while it is being restored.
void OpenDatabase(SessionState& session, const std::string& name);

// USE: OpenDatabase, then ENVCHANGE and the message 5701.
void UseDatabase(SessionState& session, const std::string& name, TokenWriter& out);

} // namespace obnovnik::standin
