#pragma once

#include <cstdint>

namespace obnovnik {

// A connect to this loopback port is refused now (nothing listens there).
bool RefusedNow(uint16_t port);

// The lowest port of the run of refusing loopback ports just below `port`, at most `count` of
// them; `port` itself when the port below it does not refuse.
uint16_t ClosedPortsBelow(uint16_t port, int count);

} // namespace obnovnik
