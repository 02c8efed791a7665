#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace obnovnik {

// A bare TCP client for feeding the stand-in bytes no driver would send.
class RawTdsClient {
public:
    explicit RawTdsClient(uint16_t port);
    ~RawTdsClient();
    RawTdsClient(const RawTdsClient&) = delete;
    RawTdsClient& operator=(const RawTdsClient&) = delete;

    void Send(const std::vector<uint8_t>& bytes);
    // One packet (8-byte header included) of `type` with the EOM bit as given.
    void SendPacket(uint8_t type, const std::vector<uint8_t>& payload, bool last = true);
    // Reads one whole reply message (all packets to EOM); throws on EOF or after 10 s.
    std::vector<uint8_t> ReadReply();
    // True when the server closes the connection within 10 s.
    bool ClosedByServer();

    // PRELOGIN as FreeTDS sends it, then LOGIN7; throws unless the login is acknowledged.
    void Login(const std::string& password, const std::string& database = "master",
               const std::string& host = "rawhost");
    void Close();

private:
    void ReadExactly(uint8_t* into, size_t count);
    int fd_ = -1;
};

// The payloads FreeTDS sends.
std::vector<uint8_t> PreloginPayload();
std::vector<uint8_t> Login7Payload(const std::string& user, const std::string& password,
                                   const std::string& database,
                                   const std::string& host = "rawhost");
std::vector<uint8_t> BatchPayload(const std::string& sql);
// True when the reply holds a DONE-family token whose status has `bits`.
bool HasDoneStatus(const std::vector<uint8_t>& reply, uint16_t bits);

} // namespace obnovnik
