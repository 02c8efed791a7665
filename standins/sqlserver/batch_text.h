#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace obnovnik::standin {

// The SQL text of a batch message: ALL_HEADERS, then UTF-16LE. Throws SessionEnd when the text
// is not UTF-16.
std::string BatchText(const std::vector<uint8_t>& payload);

} // namespace obnovnik::standin
