#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace obnovnik::standin {

// What a LOGIN7 message tells us, decoded to UTF-8.
struct Login7 {
    uint32_t tdsVersion = 0;
    uint32_t packetSize = 4096;
    std::string hostName;
    std::string userName;
    std::string password;
    std::string appName;
    std::string database;
};

// Throws SessionEnd when a length or offset lies about the message.
Login7 ParseLogin7(const std::vector<uint8_t>& payload);

} // namespace obnovnik::standin
