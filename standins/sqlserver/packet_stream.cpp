/*
 * Frames TDS traffic on one socket. Read gathers packets, each with an 8-byte header, until one
 * carries the end-of-message bit, and returns their bodies joined as one Message. Write cuts a
 * reply into packets no longer than the current packet size. Both loop over partial transfers and
 * retry on EINTR, and every failure throws SessionEnd. The spid and packet size set on the stream
 * go into each later reply.
 */
#include "packet_stream.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace obnovnik::standin {

namespace {

constexpr size_t kHeader = 8;
constexpr uint8_t kEndOfMessage = 0x01;
// No client packet is longer than the largest packet size TDS allows.
constexpr size_t kMaxPacket = 32768;
// A batch larger than this is an attack, not a statement.
constexpr size_t kMaxMessage = 64u << 20;

} // namespace

void PacketStream::ReadExactly(uint8_t* into, size_t count) {
    while (count > 0) {
        // recv may deliver fewer bytes than asked, so the loop continues until count bytes have
        // arrived. Any error other than EINTR, including a receive timeout set on the socket,
        // throws.
        const ssize_t got = ::recv(fd_, into, count, 0);
        if (got == 0) {
            throw SessionEnd("client closed the connection");
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw SessionEnd("read failed");
        }
        into += got;
        count -= static_cast<size_t>(got);
    }
}

Message PacketStream::Read() {
    Message message;
    for (bool first = true;; first = false) {
        uint8_t header[kHeader];
        ReadExactly(header, kHeader);
        // Bytes 2 and 3 hold the packet length, header included, big-endian; 0x10 0x00 means 4096.
        const size_t length = static_cast<size_t>(header[2] << 8 | header[3]);
        if (length < kHeader || length > kMaxPacket) {
            throw SessionEnd("bad packet length");
        }
        if (first) {
            message.type = header[0];
        } else if (header[0] != message.type) {
            throw SessionEnd("packet type changed inside a message");
        }
        const size_t body = length - kHeader;
        // Checked before resizing, so no run of packets can grow the buffer beyond 64 MiB.
        if (message.payload.size() + body > kMaxMessage) {
            throw SessionEnd("message too large");
        }
        const size_t at = message.payload.size();
        message.payload.resize(at + body);
        ReadExactly(message.payload.data() + at, body);
        // Without the end-of-message bit the next packet continues the same message and must
        // repeat its type.
        if ((header[1] & kEndOfMessage) != 0) {
            return message;
        }
    }
}

void PacketStream::Write(const std::vector<uint8_t>& payload) {
    // The packet size includes the header, so at 4096 each packet carries up to 4088 payload
    // bytes.
    const size_t room = packetSize_ - kHeader;
    std::vector<uint8_t> packet;
    size_t at = 0;
    // A do-while loop, so an empty payload still goes out as one 8-byte packet marked
    // end-of-message.
    do {
        const size_t chunk = std::min(room, payload.size() - at);
        const bool last = at + chunk == payload.size();
        const size_t length = chunk + kHeader;
        // The header is type, status, big-endian length, big-endian spid, packet number 1 and
        // window 0.
        packet.assign({kReply, static_cast<uint8_t>(last ? kEndOfMessage : 0),
                       static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                       static_cast<uint8_t>(spid_ >> 8), static_cast<uint8_t>(spid_), 1, 0});
        packet.insert(packet.end(), payload.begin() + static_cast<ptrdiff_t>(at),
                      payload.begin() + static_cast<ptrdiff_t>(at + chunk));
        for (size_t sent = 0; sent < packet.size();) {
            // MSG_NOSIGNAL stops a vanished peer from raising SIGPIPE; the error becomes
            // SessionEnd instead.
            const ssize_t n = ::send(fd_, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw SessionEnd("write failed");
            }
            sent += static_cast<size_t>(n);
        }
        at += chunk;
    } while (at < payload.size());
}

} // namespace obnovnik::standin
