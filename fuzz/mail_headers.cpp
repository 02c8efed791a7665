// Received header lines: the values with their encoded words decoded, the address lists split
// and each address parsed, as a message takes them from its headers; then the message encoded
// again, since the decoded texts go out in the next mail.
#include "mail/mserrors.h"
#include "mail/msheaders.h"
#include "mail/msheadertext.h"
#include "mail/msmessage.h"
#include "platform/windows_text.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace obnovnik;

namespace {

// Bad base64 in an encoded word is the caller's "Invalid Character"; an address that cannot be
// parsed its "Unable to parse email address".
void Guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const EMessageParserError&) {
    } catch (const EMessageError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TmsHeaders headers;
    for (const std::string_view line : TextLines(text)) {
        headers.emplace_back(line);
    }
    Guarded([&] { DecodeHeaderText(text); });
    Guarded([&] { GetHeaderValue(headers, "Content-Type"); });
    std::vector<std::string> addresses;
    Guarded([&] { GetHeaderAddresses(headers, "Reply-To", addresses); });
    for (const std::string& address : addresses) {
        TmsMailAddress parsed;
        Guarded([&] { ParseAddress(address, parsed); });
    }
    TmsMessage message;
    Guarded([&] {
        message.SetFromHeaders(headers);
        message.Body = {"x"};
        std::ostringstream out;
        message.EncodeTo(out);
    });
    DeleteHeader(headers, "Subject");
    return 0;
}
