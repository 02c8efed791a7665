/*
 * Speaks TDS directly over a loopback TCP socket, so tests can send well-formed or broken packets
 * without a driver in between. RawTdsClient wraps payloads in 8-byte headers. It reads reply
 * messages packet by packet until a packet carries the last-packet bit, and it can tell when the
 * server has closed the connection. Free functions build the PRELOGIN, LOGIN7 and batch payloads,
 * and HasDoneStatus inspects the final token of a reply. Login chains these steps in the order
 * PRELOGIN, reply, LOGIN7, reply. Every wait is bounded by kWaitMs, so a silent server fails a
 * test instead of hanging it.
 */
#include "raw_tds_client.h"

#include "fixtures/byte_buffer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace obnovnik {

namespace {

constexpr int kWaitMs = 10000;

// The input must be ASCII. Each byte is followed by a zero byte, giving little-endian UTF-16, so
// "ab" becomes 'a',0,'b',0.
std::string Utf16(const std::string& ascii) {
    std::string units;
    for (const char c : ascii) {
        units += c;
        units += '\0';
    }
    return units;
}

} // namespace

RawTdsClient::RawTdsClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Close only acts on a valid descriptor, so this also covers the case where socket()
        // itself failed.
        Close();
        throw std::runtime_error("cannot connect to the stand-in");
    }
}

RawTdsClient::~RawTdsClient() {
    Close();
}

void RawTdsClient::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void RawTdsClient::Send(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE, which would
        // kill the test process. The loop resends whatever a partial send left over.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            throw std::runtime_error("send failed");
        }
        sent += static_cast<size_t>(n);
    }
}

void RawTdsClient::SendPacket(uint8_t type, const std::vector<uint8_t>& payload, bool last) {
    // The header's length counts the 8 header bytes and is stored big-endian. A 10-byte payload
    // gives length 18, written as 0x00,0x12. When last is false the status byte is 0, so the
    // server waits for more packets of the same message.
    const size_t length = payload.size() + 8;
    std::vector<uint8_t> packet = {type,
                                   static_cast<uint8_t>(last ? 1 : 0),
                                   static_cast<uint8_t>(length >> 8),
                                   static_cast<uint8_t>(length),
                                   0,
                                   0,
                                   1,
                                   0};
    packet.insert(packet.end(), payload.begin(), payload.end());
    Send(packet);
}

void RawTdsClient::ReadExactly(uint8_t* into, size_t count) {
    while (count > 0) {
        pollfd wait{fd_, POLLIN, 0};
        // Every recv waits at most kWaitMs. Both a timeout and a poll error are reported as no
        // reply.
        if (::poll(&wait, 1, kWaitMs) <= 0) {
            throw std::runtime_error("no reply within the time limit");
        }
        const ssize_t got = ::recv(fd_, into, count, 0);
        // A return of 0 means the peer closed the connection, and a negative return is an error.
        // Either one ends the read.
        if (got <= 0) {
            throw std::runtime_error("the server closed the connection");
        }
        into += got;
        count -= static_cast<size_t>(got);
    }
}

std::vector<uint8_t> RawTdsClient::ReadReply() {
    std::vector<uint8_t> payload;
    for (;;) {
        uint8_t header[8];
        ReadExactly(header, sizeof header);
        // The header's length is big-endian and includes the header itself. For example, bytes
        // 0x00,0x15 give 21, which leaves 13 payload bytes to read.
        const size_t length = static_cast<size_t>(header[2] << 8 | header[3]);
        if (header[0] != 0x04 || length < 8) {
            throw std::runtime_error("not a reply packet");
        }
        const size_t at = payload.size();
        payload.resize(at + length - 8);
        ReadExactly(payload.data() + at, length - 8);
        // The payloads of consecutive packets are appended to each other until a packet with
        // status bit 0x01 ends the message.
        if (header[1] & 0x01) {
            return payload;
        }
    }
}

bool RawTdsClient::ClosedByServer() {
    // Any data the server still sends is read and thrown away. This returns true only on end of
    // file or a reset, and false if nothing arrives for kWaitMs.
    for (;;) {
        pollfd wait{fd_, POLLIN, 0};
        if (::poll(&wait, 1, kWaitMs) <= 0) {
            return false;
        }
        uint8_t buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return true; // EOF or reset
        }
    }
}

void RawTdsClient::Login(const std::string& password, const std::string& database,
                         const std::string& host) {
    SendPacket(0x12, PreloginPayload());
    // The content of the PRELOGIN reply is not checked. It is only read so that LOGIN7 follows it.
    ReadReply();
    SendPacket(0x10, Login7Payload("sa", password, database, host));
    // A final DONE token with bit 0x0002 set is treated as a refused login.
    if (HasDoneStatus(ReadReply(), 0x0002)) {
        throw std::runtime_error("login refused");
    }
}

std::vector<uint8_t> PreloginPayload() {
    return {0x00, 0x00, 0x1a, 0x00, 0x06, 0x01, 0x00, 0x20, 0x00, 0x01, 0x02, 0x00, 0x21,
            0x00, 0x0c, 0x03, 0x00, 0x2d, 0x00, 0x04, 0x04, 0x00, 0x31, 0x00, 0x01, 0xff,
            0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'M',  'S',  'S',  'Q',  'L',  'S',
            'e',  'r',  'v',  'e',  'r',  0x00, 0x01, 0x02, 0x03, 0x04, 0x00};
}

std::vector<uint8_t> Login7Payload(const std::string& user, const std::string& password,
                                   const std::string& database, const std::string& host) {
    fixtures::ByteBuffer login;
    std::string pass = Utf16(password);
    // Each byte of the UTF-16 password has its nibbles swapped and is then XORed with 0xA5 before
    // it is stored.
    for (char& c : pass) {
        const auto b = static_cast<uint8_t>(c);
        c = static_cast<char>(static_cast<uint8_t>((b << 4 | b >> 4) ^ 0xA5));
    }
    const std::string fields[] = {Utf16(host), Utf16(user), pass, Utf16("raw"), Utf16(database)};
    const size_t pairs[] = {36, 40, 44, 48, 68};
    // The fields start after the 94-byte fixed part. For each field, its offset and its length in
    // characters (bytes/2) go into the slot at pairs[i]. For example, host "h" lands at 94, slot
    // 36 gets 94 and 1, and the next field starts at 96.
    size_t at = 94;
    for (size_t i = 0; i < 5; ++i) {
        login.Put16(pairs[i], static_cast<uint16_t>(at));
        login.Put16(pairs[i] + 2, static_cast<uint16_t>(fields[i].size() / 2));
        login.PutText(at, fields[i]);
        at += fields[i].size();
    }
    login.Resize(at);
    // The total length is written last, once every field has been placed.
    login.Put32(0, static_cast<uint32_t>(at));
    login.Put32(4, 0x74000004);
    login.Put32(8, 4096);
    return login.Take();
}

std::vector<uint8_t> BatchPayload(const std::string& sql) {
    std::vector<uint8_t> payload = {0x16, 0, 0, 0, 0x12, 0, 0, 0, 0x02, 0, 0,
                                    0,    0, 0, 0, 0,    0, 0, 1, 0,    0, 0};
    for (const char c : Utf16(sql)) {
        payload.push_back(static_cast<uint8_t>(c));
    }
    return payload;
}

bool HasDoneStatus(const std::vector<uint8_t>& reply, uint16_t bits) {
    // The final DONE is the last 13 bytes of every reply.
    if (reply.size() < 13) {
        return false;
    }
    const size_t at = reply.size() - 13;
    // The status is little-endian, in the two bytes that follow the token byte. For example, a
    // reply ending in 0xFD,0x10,0x00,… has status 0x0010, so bits 0x0010 match. Every requested
    // bit must be set.
    const uint16_t status = static_cast<uint16_t>(reply[at + 1] | reply[at + 2] << 8);
    return reply[at] >= 0xFD && (status & bits) == bits;
}

} // namespace obnovnik
