// Received header lines: the values with their encoded words decoded, the address lists split
// and each address parsed, as a message takes them from its headers; then the message encoded
// again, since the decoded texts go out in the next mail.
#include "mail/msheaders.h"
#include "mail/msheadertext.h"
#include "mail/msmessage.h"
#include "platform/windows_text.h"

#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace obnovnik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TmsHeaders headers;
    for (const std::string_view line : TextLines(text)) {
        headers.emplace_back(line);
    }
    DecodeHeaderText(text);
    GetHeaderValue(headers, "Content-Type");
    std::vector<std::string> addresses;
    GetHeaderAddresses(headers, "Reply-To", addresses);
    for (const std::string& address : addresses) {
        TmsMailAddress parsed;
        try {
            ParseAddress(address, parsed);
        } catch (const std::exception&) {
            // "Unable to parse email address"
        }
    }
    TmsMessage message;
    try {
        message.SetFromHeaders(headers);
        message.Body = {"x"};
        std::ostringstream out;
        message.EncodeTo(out);
    } catch (const std::exception&) {
        // An address that cannot be parsed, or a message that cannot be sent.
    }
    DeleteHeader(headers, "Subject");
    return 0;
}
