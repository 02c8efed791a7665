#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace obnovnik::fuzz {

namespace {

[[noreturn]] void Fail(const char* what) {
    std::perror(what);
    std::abort();
}

} // namespace

LoopbackPeer::LoopbackPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        Fail("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Fail("loopback listener");
    }
    address_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

LoopbackPeer::~LoopbackPeer() {
    Hangup();
    ::close(listener_);
}

void LoopbackPeer::Answer(std::string_view reply) {
    Hangup();
    // The client's connect has finished, so the connection waits in the queue.
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection_ < 0) {
        Fail("accept");
    }
    // The whole reply goes out before the client reads: the buffers must hold it.
    const int buffer = 4 << 20;
    ::setsockopt(connection_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    for (size_t done = 0; done < reply.size();) {
        const ssize_t n =
            ::send(connection_, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            Fail("send to the client");
        }
        done += static_cast<size_t>(n);
    }
    ::shutdown(connection_, SHUT_WR);
}

void LoopbackPeer::Hangup() {
    if (connection_ < 0) {
        return;
    }
    // A reset, not a close: millions of connections must not leave as many in TIME_WAIT.
    const linger reset{1, 0};
    ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(connection_);
    connection_ = -1;
}

} // namespace obnovnik::fuzz
