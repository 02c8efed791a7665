#pragma once

#include "result_set.h"
#include "session_state.h"
#include "tsql_lexer.h"

#include <optional>
#include <vector>

namespace obnovnik::standin {

// A SELECT whose list holds only system functions (@@SERVERNAME, @@SPID, HOST_NAME(), DB_NAME(),
// ...) and no FROM: its one row, with SQL Server's column types. Otherwise nothing.
std::optional<ResultSet> SelectSystemFunctions(const SessionState& session,
                                               const std::vector<Token>& tokens);

// The value of a system function named at `tokens[at]`, with the number of tokens it takes;
// 0 when there is none there. Used to put literals into SQL that SQLite runs.
size_t SystemFunctionAt(const SessionState& session, const std::vector<Token>& tokens, size_t at,
                        Value& value, Column& column);

} // namespace obnovnik::standin
