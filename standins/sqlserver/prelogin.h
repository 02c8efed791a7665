#pragma once

#include <cstdint>
#include <vector>

namespace obnovnik::standin {

// Checks the client's PRELOGIN option table; throws SessionEnd when it points outside the message.
void CheckPrelogin(const std::vector<uint8_t>& payload);

// Our answer: no encryption (so FreeTDS logs in in clear text), no MARS.
std::vector<uint8_t> PreloginReply();

} // namespace obnovnik::standin
