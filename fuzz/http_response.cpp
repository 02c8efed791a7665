// The HTTP client's response reader: status line, header lines, a sized, chunked or
// read-to-close body, as the update query receives them.
#include "loopback_peer.h"
#include "net/aghttp.h"
#include "qt_application.h"

#include <cstdint>
#include <exception>
#include <string_view>

using namespace obnovnik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EnsureQtApplication();
    static fuzz::LoopbackPeer peer;
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    {
        TagHTTP http;
        http.setURL("http://" + peer.Address() + "/upgrade/upgrade.asp?Podjetje=X");
        http.UserAgent = "Obnovnik";
        http.OnConnected = [&](TagSocket&) { peer.Answer(reply); };
        try {
            http.Get();
            GetHeaderValue(http.ResponseHeaders, "Content-Type");
            http.ResponseBody.str();
        } catch (const std::exception&) {
            // A refused or broken response is an error the caller reports.
        }
    }
    peer.Hangup();
    return 0;
}
