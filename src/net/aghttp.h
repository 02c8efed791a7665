#pragma once

#include "mail/msheaders.h"
#include "net/agsocket.h"

#include <sstream>
#include <string>

namespace obnovnik {

// A minimal HTTP/1.0 client: one GET of URL, directly or through an HTTP proxy, with the
// status code, the response head and the body left in memory. No redirects, no cache.
class TagHTTP : public TagSocket {
public:
    TagHTTP();

    // Empty, or proxy host ":" port; also becomes Server.
    const std::string& Proxy() const { return proxy_; }
    void setProxy(const std::string& value);
    // Must begin with "HTTP://" in any letter case; gives Server and Path.
    const std::string& URL() const { return url_; }
    void setURL(const std::string& value);

    std::string ProxyUserName;
    std::string ProxyPassword;
    std::string UserAgent;
    TNotifyEvent OnSending;

    // The URL's part from the first "/" after the host, "/" when there is none.
    std::string Path;
    // The last response head: the status line first, the empty line that ends it last.
    TmsHeaders ResponseHeaders;
    // The last response body, read from its start after a fetch.
    std::stringstream ResponseBody;

    // One GET of URL; the status code, or -1 when the status line has none.
    int Get();

    // The request head as it goes out, line by line with CR LF, ending in an empty line.
    std::string RequestHead(const std::string& method) const;

private:
    // Cookies and policies make header lines far longer than command replies.
    static constexpr TLineLimit kHeaderLine{8192, kErrHeaderLineTooLong};

    void SendRequest(const std::string& method);
    int ReadHeaders();
    void ReadBody();

    std::string proxy_;
    std::string url_;
};

} // namespace obnovnik
