#pragma once

#include "session_state.h"

namespace obnovnik::standin {

// Listens on 127.0.0.1, serves each connection on its own thread, and returns after SIGTERM
// (or SIGINT) once every session has ended. Throws std::runtime_error when it cannot listen.
void RunServer(ServerContext& server);

} // namespace obnovnik::standin
