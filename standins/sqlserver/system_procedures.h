#pragma once

#include "session_state.h"
#include "token_writer.h"
#include "tsql_lexer.h"

#include <string>
#include <vector>

namespace obnovnik::standin {

// A procedure argument: its @name (may be empty) and its value.
struct ProcedureArgument {
    std::string name;
    std::string value;
};

// EXEC of the procedure named by `tokens[at]` with the arguments after it. Throws SqlFailure
// (2812 for a procedure the stand-in does not know).
void ExecuteProcedure(SessionState& session, const std::vector<Token>& tokens, size_t at,
                      TokenWriter& out);

} // namespace obnovnik::standin
