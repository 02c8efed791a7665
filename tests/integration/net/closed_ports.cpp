/*
 * Probes loopback TCP ports with a blocking connect and counts a port as closed only when connect
 * fails with ECONNREFUSED. It can also walk down from a port through the refusing ports just below
 * it.
 */
#include "closed_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace obnovnik {

bool RefusedNow(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // On loopback the refusal comes back within the call.
    const bool refused =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

uint16_t ClosedPortsBelow(uint16_t port, int count) {
    uint16_t first = port;
    // Example: port 5000 and count 3, with 4999 and 4998 refusing and 4997 accepting, returns
    // 4998. The first > 1 test keeps port 0 from ever being probed.
    while (count-- > 0 && first > 1 && RefusedNow(static_cast<uint16_t>(first - 1))) {
        --first;
    }
    return first;
}

} // namespace obnovnik
