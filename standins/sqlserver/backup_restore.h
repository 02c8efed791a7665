#pragma once

#include "session_state.h"
#include "token_writer.h"

#include <string>

namespace obnovnik::standin {

// BACKUP DATABASE: a consistent copy of the database's file at `device`, written whole or not at
// all. Throws SqlFailure with SQL Server's errors, 3013 last.
void BackupDatabase(SessionState& session, const std::string& name, const std::string& device,
                    TokenWriter& out);

// RESTORE DATABASE: replaces (or creates) the database from `device` while no other session uses
// it; a failed restore leaves the old database as it was.
void RestoreDatabase(SessionState& session, const std::string& name, const std::string& device,
                     TokenWriter& out);

} // namespace obnovnik::standin
