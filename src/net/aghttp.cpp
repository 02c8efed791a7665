/*
 * Configures one HTTP fetch and runs it: setURL splits the URL into Server and Path, a non-empty
 * proxy takes Server's place, and Get runs open, connect, request, head and body, closing the
 * connection whether it succeeds or throws.
 */
#include "net/aghttp.h"

#include <algorithm>
#include <cctype>

namespace obnovnik {

TagHTTP::TagHTTP() {
    DefaultPort = 80;
    ServiceName = "http";
}

void TagHTTP::setProxy(const std::string& value) {
    // An empty value turns the proxy off and also empties Server, so setURL has to run again
    // afterwards.
    if (!value.empty() && value.find(':') == std::string::npos) {
        RaiseSocketError(kErrProxyPortRequired);
        return;
    }
    proxy_ = value;
    Server = value;
}

void TagHTTP::setURL(const std::string& value) {
    std::string scheme = value.substr(0, 7);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (scheme != "HTTP://") {
        RaiseSocketError(kErrInvalidUrl);
        return;
    }
    url_ = value;
    const std::string rest = value.substr(7);
    const auto slash = rest.find('/');
    if (slash != std::string::npos) {
        Server = rest.substr(0, slash);
        Path = rest.substr(slash);
    } else {
        Server = rest;
        Path = "/";
    }
    if (!proxy_.empty()) {
        Server = proxy_;
    }
}

int TagHTTP::Get() {
    ResetState();
    int code = -1;
    // Closing also lets a dialed line go when the look-up or the connect fails.
    try {
        Open();
        ConnectSocket();
        SendRequest("GET");
        code = ReadHeaders();
        ReadBody();
    } catch (...) {
        Close();
        throw;
    }
    Close();
    return code;
}

} // namespace obnovnik
