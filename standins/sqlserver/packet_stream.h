#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace obnovnik::standin {

// TDS packet types.
enum PacketType : uint8_t {
    kSqlBatch = 0x01,
    kLegacyLogin = 0x02,
    kRpc = 0x03,
    kReply = 0x04,
    kAttention = 0x06,
    kTransactionManager = 0x0E,
    kLogin7 = 0x10,
    kPrelogin = 0x12,
};

// The peer broke the framing or went away: the session ends, the server goes on.
class SessionEnd : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Message {
    uint8_t type = 0;
    std::vector<uint8_t> payload;
};

// Reads whole client messages (packets up to EOM) and writes replies split into packets.
class PacketStream {
public:
    explicit PacketStream(int fd) : fd_(fd) {}

    // Throws SessionEnd on EOF, a read error or a malformed packet sequence.
    Message Read();
    // Sends `payload` as packets of type reply, the last one marked EOM.
    void Write(const std::vector<uint8_t>& payload);

    void SetSpid(uint16_t spid) { spid_ = spid; }
    void SetPacketSize(size_t size) { packetSize_ = size; }
    size_t PacketSize() const { return packetSize_; }

private:
    void ReadExactly(uint8_t* into, size_t count);

    int fd_;
    uint16_t spid_ = 0;
    size_t packetSize_ = 4096;
};

} // namespace obnovnik::standin
