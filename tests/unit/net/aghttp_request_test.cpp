#include "net/aghttp.h"
#include "net/aghttp_parse.h"
#include "net/netexceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace obnovnik {
namespace {

struct HeadCase {
    const char* name;
    std::string proxy;
    std::string url;
    std::string user;
    std::string password;
    std::string agent;
    std::string server; // where the connection goes
    std::string path;
    std::string head;
};

void PrintTo(const HeadCase& c, std::ostream* out) {
    *out << c.name;
}

class RequestHeadTest : public testing::TestWithParam<HeadCase> {};

TEST_P(RequestHeadTest, BuildsTheHeadAndTheServer) {
    const HeadCase& c = GetParam();
    TagHTTP http;
    http.setProxy(c.proxy);
    http.setURL(c.url);
    http.ProxyUserName = c.user;
    http.ProxyPassword = c.password;
    http.UserAgent = c.agent;
    EXPECT_EQ(http.Server, c.server);
    EXPECT_EQ(http.Path, c.path);
    EXPECT_EQ(http.RequestHead("get"), c.head);
}

const std::string kLongQuery = "/upgrade/upgrade.asp?S=" + std::string(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Heads, RequestHeadTest,
    testing::Values(
        HeadCase{"PortAndPathDirect", "", "http://host:8080/a/b?c=d", "", "", "", "host:8080",
                 "/a/b?c=d",
                 "GET /a/b?c=d HTTP/1.0\r\nHost: host:8080\r\nAccept: */*\r\n"
                 "Connection: close\r\n\r\n"},
        HeadCase{"PortAndPathThroughProxy", "proxy:3128", "http://host:8080/a/b?c=d", "", "", "",
                 "proxy:3128", "/a/b?c=d",
                 "GET http://host:8080/a/b?c=d HTTP/1.0\r\nHost: host:8080\r\nAccept: */*\r\n"
                 "Connection: close\r\n\r\n"},
        HeadCase{"BareUpperCaseHost", "", "HTTP://WWW.Example.SI", "", "", "", "WWW.Example.SI",
                 "/",
                 "GET / HTTP/1.0\r\nHost: WWW.Example.SI\r\nAccept: */*\r\n"
                 "Connection: close\r\n\r\n"},
        HeadCase{"BareHostThroughProxyGetsASlash", "proxy:3128", "http://host", "", "", "",
                 "proxy:3128", "/",
                 "GET http://host/ HTTP/1.0\r\nHost: host\r\nAccept: */*\r\n"
                 "Connection: close\r\n\r\n"},
        HeadCase{"ProxyCredentialsAndAgent", "proxy:3128", "http://host/", "Aladdin", "open sesame",
                 "Obnovnik", "proxy:3128", "/",
                 "GET http://host/ HTTP/1.0\r\nHost: host\r\n"
                 "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                 "Accept: */*\r\nUser-Agent: Obnovnik\r\nConnection: close\r\n\r\n"},
        HeadCase{"LongTargetIsSentWhole", "", "http://host" + kLongQuery, "", "", "", "host",
                 kLongQuery,
                 "GET " + kLongQuery +
                     " HTTP/1.0\r\nHost: host\r\nAccept: */*\r\n"
                     "Connection: close\r\n\r\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(HttpPropertiesTest, BadValuesRaiseAfterOnErrorAndChangeNothing) {
    TagHTTP http;
    std::vector<std::string> errors;
    http.OnError = [&](TagSocket&, std::string& message) { errors.push_back(message); };
    http.setProxy("proxy:3128");
    http.setURL("http://host/x");

    for (const char* url : {"ftp://host/x", "https://host/x", "http:/", ""}) {
        try {
            http.setURL(url);
            ADD_FAILURE() << url;
        } catch (const ESocketError& e) {
            EXPECT_EQ(e.Code(), kErrInvalidUrl);
            EXPECT_STREQ(e.what(), "Invalid URL");
        }
    }
    try {
        http.setProxy("proxy");
        ADD_FAILURE();
    } catch (const ESocketError& e) {
        EXPECT_STREQ(e.what(), "Proxy port is required");
    }
    EXPECT_EQ(errors.size(), 5u);
    EXPECT_EQ(http.URL(), "http://host/x");
    EXPECT_EQ(http.Proxy(), "proxy:3128");
    EXPECT_EQ(http.Server, "proxy:3128");

    // An empty proxy set after the URL leaves no server to connect to.
    http.setProxy("");
    EXPECT_EQ(http.Server, "");
    http.setURL("http://host/x");
    EXPECT_EQ(http.Server, "host");
}

TEST(HttpPropertiesTest, Defaults) {
    TagHTTP http;
    EXPECT_EQ(http.DefaultPort, 80);
    EXPECT_EQ(http.ServiceName, "http");
    EXPECT_EQ(http.TimeOut(), 60);
}

TEST(HttpNumbersTest, StatusCode) {
    EXPECT_EQ(ParseStatusCode("HTTP/1.0 200 OK"), 200);
    EXPECT_EQ(ParseStatusCode("HTTP/1.1  404"), 404);
    EXPECT_EQ(ParseStatusCode("HTTP/1.0"), -1);
    EXPECT_EQ(ParseStatusCode(""), -1);
    EXPECT_EQ(ParseStatusCode("HTTP/1.0 2x0 OK"), -1);
    EXPECT_EQ(ParseStatusCode("HTTP/1.0 99999999999 OK"), -1);
}

TEST(HttpNumbersTest, ContentLengthAndChunkSizesNeverExceed32Bits) {
    EXPECT_EQ(ParseContentLength("1234"), 1234);
    EXPECT_EQ(ParseContentLength("2147483647"), 2147483647);
    EXPECT_EQ(ParseContentLength("2147483648"), -1);
    EXPECT_EQ(ParseContentLength("99999999999999999999999"), -1);
    EXPECT_EQ(ParseContentLength(""), -1);
    EXPECT_EQ(ParseContentLength("-5"), -1);
    EXPECT_EQ(ParseContentLength("12 34"), -1);

    EXPECT_EQ(ParseChunkSize("1a"), 26);
    EXPECT_EQ(ParseChunkSize("1A  "), 26);
    EXPECT_EQ(ParseChunkSize("0"), 0);
    EXPECT_EQ(ParseChunkSize("7fffffff"), 2147483647);
    EXPECT_EQ(ParseChunkSize("80000000"), -1);
    EXPECT_EQ(ParseChunkSize("FFFFFFFFFFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(ParseChunkSize(" 1a"), -1);
    EXPECT_EQ(ParseChunkSize("1a;name=value"), -1);
    EXPECT_EQ(ParseChunkSize("0x1a"), -1);
    EXPECT_EQ(ParseChunkSize(""), -1);
}

} // namespace
} // namespace obnovnik
