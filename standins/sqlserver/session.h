#pragma once

#include "session_state.h"
#include "socket_fd.h"

namespace obnovnik::standin {

// Serves one client connection from PRELOGIN to its end. Never throws: whatever the client
// sends, only this session ends.
void ServeSession(ServerContext& server, SocketFd socket);

} // namespace obnovnik::standin
