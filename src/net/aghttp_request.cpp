/*
 * Builds the HTTP/1.0 request head and sends it. Direct requests carry Path with Host set to
 * Server; proxied ones carry the full URL with Host taken from it. Every head asks for the
 * connection to close.
 */
#include "net/aghttp.h"

#include "mail/msbase64.h"

#include <algorithm>
#include <cctype>

namespace obnovnik {

std::string TagHTTP::RequestHead(const std::string& method) const {
    // The target is sent whole: a cut URL would ask for another resource.
    std::string target = proxy_.empty() ? Path : url_;
    if (target.empty()) {
        target = "/";
    }
    if (!proxy_.empty() && (target.size() <= 7 || target.find('/', 7) == std::string::npos)) {
        target += '/';
    }
    std::string verb = method;
    std::transform(verb.begin(), verb.end(), verb.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });

    std::string head = verb + " " + target + " HTTP/1.0\r\n";
    if (proxy_.empty()) {
        head += "Host: " + Server + "\r\n";
    } else {
        // Host is the URL's host and port, not the proxy that Server holds in this case.
        const std::string afterScheme = target.size() > 7 ? target.substr(7) : std::string();
        head += "Host: " + afterScheme.substr(0, afterScheme.find('/')) + "\r\n";
    }
    if (!ProxyUserName.empty()) {
        head += "Proxy-Authorization: Basic " + Base64Encode(ProxyUserName + ":" + ProxyPassword) +
                "\r\n";
    }
    head += "Accept: */*\r\n";
    if (!UserAgent.empty()) {
        head += "User-Agent: " + UserAgent + "\r\n";
    }
    head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

// OnSending runs before the head is built, so a handler can still change UserAgent or the proxy
// credentials.
void TagHTTP::SendRequest(const std::string& method) {
    if (OnSending) {
        OnSending(*this);
    }
    std::istringstream stream(RequestHead(method));
    SendStream(stream);
}

} // namespace obnovnik
