#pragma once

#include "session_state.h"
#include "token_writer.h"

#include <string>

namespace obnovnik::standin {

// Runs one SQL batch: what SQL Server's own statements and procedures need is answered here,
// everything else goes to SQLite. A failing statement ends the batch with its error.
void RunBatch(SessionState& session, const std::string& sql, TokenWriter& out);

// The command that sp_who shows while the batch runs.
std::string CommandOf(const std::string& sql);

} // namespace obnovnik::standin
