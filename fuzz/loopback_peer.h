#pragma once

#include <string>
#include <string_view>

namespace obnovnik::fuzz {

// The server end of a client's connection on 127.0.0.1: it answers with the fuzz input as the
// server's whole side of the dialogue and then ends its side, so the client reads it to the end
// and no server process is needed.
class LoopbackPeer {
public:
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // "127.0.0.1:port", as a client's Server.
    const std::string& Address() const { return address_; }

    // Call when the client has connected (its OnConnected): takes the connection, writes
    // `reply` and shuts the sending side.
    void Answer(std::string_view reply);
    // Drops the connection taken by Answer, if any.
    void Hangup();

private:
    int listener_ = -1;
    int connection_ = -1;
    std::string address_;
};

} // namespace obnovnik::fuzz
