// The first line of an upgrade tool's log, from the head of the file as it is read; the last
// input byte says whether the file went on past the head.
#include "app/tool_log.h"

#include <cstdint>
#include <string_view>

using namespace obnovnik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool cut = (data[size - 1] & 1) != 0;
    std::string_view head(reinterpret_cast<const char*>(data), size - 1);
    head = head.substr(0, kToolLogHeadBytes);
    ParseToolLog(head, cut);
    return 0;
}
