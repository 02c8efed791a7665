/*
 * Runs TagHTTP's Get against ScriptedServer scripts of raw responses, against a Python origin
 * server behind a proxy process, and with a fake dial-up platform behind TagRas. The parameterised
 * cases cover how a body ends (Content-Length, close of the connection, chunks), oversized lengths
 * and chunk sizes, the limit on header line length, and connections closed early. For each case
 * they check the status or error code, the body read so far, the header lines and the exact
 * request head. The remaining tests cover a throwing progress handler, time-out, an unreachable
 * server, hanging up the dialled line after each fetch, and proxy use.
 */
#include "counting_probe.h"
#include "http_test_servers.h"
#include "net/aghttp.h"
#include "net/agras.h"
#include "scripted_server.h"
#include "unit/net/ras_fake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace obnovnik {
namespace {

// The request head of a direct GET, one recorded line each, as the scripted server reads it.
std::vector<std::string> DirectHead(const std::string& target, const std::string& host) {
    // The request is HTTP/1.0 with "Connection: close"; the trailing "" is the blank line that
    // ends the head.
    return {"GET " + target + " HTTP/1.0", "Host: " + host, "Accept: */*", "Connection: close", ""};
}

// The server reads the whole request head (five lines) before it answers.
std::vector<std::string> Answer(std::vector<std::string> steps) {
    // Five "R" steps, one for each line DirectHead returns, so no answer goes out before the whole
    // request head has been read.
    std::vector<std::string> script(5, "R");
    script.insert(script.end(), steps.begin(), steps.end());
    return script;
}

std::string Body(TagHTTP& http) {
    return http.ResponseBody.str();
}

struct ResponseCase {
    const char* name;
    std::vector<std::string> script;
    int code;         // the returned status code, when no error
    int errorCode;    // the ESocketError's code, 0 for none
    std::string body; // the body, also what a failed Get read so far
    // Number of ResponseHeaders entries, counting the status line and the final empty line. For
    // example, "HTTP/1.0 200 OK", "Content-Length: 5", "" gives 3, and "garbage", "" gives 2.
    std::size_t headLines;
};

void PrintTo(const ResponseCase& c, std::ostream* out) {
    *out << c.name;
}

class HttpResponseTest : public testing::TestWithParam<ResponseCase> {};

TEST_P(HttpResponseTest, ReadsTheResponse) {
    const ResponseCase& c = GetParam();
    ScriptedServer server(c.script);
    TagHTTP http;
    http.setTimeOut(10);
    http.setURL("http://" + server.Address() + "/upgrade/upgrade.asp?S=1");
    int sending = 0;
    http.OnSending = [&](TagSocket&) { ++sending; };
    // A case with an error code expects an ESocketError and checks its Code(); otherwise the
    // returned status is compared.
    if (c.errorCode == 0) {
        EXPECT_EQ(http.Get(), c.code);
    } else {
        try {
            http.Get();
            ADD_FAILURE() << "no error";
        } catch (const ESocketError& e) {
            EXPECT_EQ(e.Code(), c.errorCode) << e.what();
        }
    }
    EXPECT_FALSE(http.Connected());
    // OnSending fires exactly once per Get, even when the Get fails.
    EXPECT_EQ(sending, 1);
    EXPECT_EQ(Body(http), c.body);
    if (c.errorCode == 0) {
        // Asserting the count first keeps back() from being called on a vector that is too short.
        ASSERT_EQ(http.ResponseHeaders.size(), c.headLines);
        EXPECT_EQ(http.ResponseHeaders.back(), "");
    }
    EXPECT_EQ(server.Commands(), DirectHead("/upgrade/upgrade.asp?S=1", server.Address()));
    EXPECT_EQ(server.Problem(), "");
}

// A response whose head carries one header line of `bytes` bytes, its CR LF included.
std::vector<std::string> LongHeaderLine(size_t bytes) {
    // "Set-Cookie: " takes 12 bytes and CR LF takes 2, so bytes - 14 'c's make the line exactly
    // `bytes` long; for example, 1023 gives 1009. The cases accept 8192 and reject 8193.
    const std::string line = "Set-Cookie: " + std::string(bytes - 14, 'c') + "\r\n";
    // The trailing "W" keeps the connection open, so only Content-Length can end the body.
    return Answer({"S:HTTP/1.0 200 OK\r\n" + line + "Content-Length: 2\r\n\r\nok", "W"});
}

// The value "Chunked" is capitalised, yet ChunksAreJoined still joins the chunks, so the value is
// matched without regard to case.
const std::string kChunked = "S:HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n";

// In ChunksAreJoined, size 5 reads "hello" and size "A  " (10, trailing spaces allowed) reads "
// world and", giving 15 bytes; the trailer after the 0 chunk is not body. A size line with an
// extension, or a size that overflows, ends the body after "hello". HugeChunkCutShortFails still
// keeps the "small" that arrived before the close.
INSTANTIATE_TEST_SUITE_P(
    Responses, HttpResponseTest,
    testing::Values(
        ResponseCase{"ContentLengthEndsTheBody",
                     Answer({"S:HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", "W"}), 200,
                     0, "hello", 3},
        ResponseCase{"WithoutLengthReadsToTheClose",
                     Answer({"S:HTTP/1.0 200 OK\r\nServer: x\r\n\r\nline 1\r\nline 2\r\n", "C"}),
                     200, 0, "line 1\r\nline 2\r\n", 3},
        ResponseCase{
            "ChunksAreJoined",
            Answer({kChunked + "5\r\nhello\r\nA  \r\n world and\r\n0\r\nX-Trailer: 1\r\n", "W"}),
            200, 0, "hello world and", 3},
        ResponseCase{"ChunkExtensionEndsTheBody",
                     Answer({kChunked + "5\r\nhello\r\n6;name=value\r\n world\r\n0\r\n\r\n", "W"}),
                     200, 0, "hello", 3},
        ResponseCase{"OverflowingChunkSizeEndsTheBody",
                     Answer({kChunked + "5\r\nhello\r\nFFFFFFFFFFFFFFFFFFFF\r\nmore\r\n", "W"}),
                     200, 0, "hello", 3},
        // A declared length is no promise: memory follows the bytes that came.
        ResponseCase{"HugeContentLengthShortBody",
                     Answer({"S:HTTP/1.0 200 OK\r\nContent-Length: 2147483647\r\n\r\nsmall", "C"}),
                     200, 0, "small", 3},
        ResponseCase{"ContentLengthBeyond32BitsReadsToTheClose",
                     Answer({"S:HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\nsmall", "C"}),
                     200, 0, "small", 3},
        ResponseCase{"HugeChunkCutShortFails", Answer({kChunked + "7FFFFFFF\r\nsmall", "C"}), 0,
                     kErrClosedByServer, "small", 0},
        ResponseCase{"HeaderLine1023", LongHeaderLine(1023), 200, 0, "ok", 4},
        ResponseCase{"HeaderLine1025", LongHeaderLine(1025), 200, 0, "ok", 4},
        ResponseCase{"HeaderLine8000", LongHeaderLine(8000), 200, 0, "ok", 4},
        ResponseCase{"HeaderLine8192", LongHeaderLine(8192), 200, 0, "ok", 4},
        ResponseCase{"HeaderLine8193", LongHeaderLine(8193), 0, kErrHeaderLineTooLong, "", 0},
        ResponseCase{"HeaderLine9000", LongHeaderLine(9000), 0, kErrHeaderLineTooLong, "", 0},
        ResponseCase{"ErrorPageIsAResponse",
                     Answer({"S:HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", "W"}),
                     404, 0, "nope", 3},
        ResponseCase{"StatusLineWithoutCode", Answer({"S:garbage\r\n\r\n", "C"}), -1, 0, "", 2},
        // A port that answers nothing is no working server (the proxy search relies on it).
        ResponseCase{"ClosesWithoutAResponse", Answer({"C"}), 0, kErrClosedByServer, "", 0},
        ResponseCase{"ClosesInsideTheHead", Answer({"S:HTTP/1.0 200 OK\r\nServer", "C"}), 0,
                     kErrClosedByServer, "", 0}),
    [](const auto& param) { return std::string(param.param.name); });

// A handler that fails inside the body's wait ends the fetch, and its time-out goes with it.
TEST(HttpTest, FailingProgressHandlerStopsTheCounter) {
    // No Content-Length and no close, so Get is waiting for the body when the handler throws.
    ScriptedServer server(Answer({"S:HTTP/1.0 200 OK\r\n\r\nhello", "W"}));
    CountingProbe<TagHTTP> http;
    http.setTimeOut(10);
    http.setURL("http://" + server.Address() + "/");
    // Only a body of unknown length reports -1: the request's own progress passes.
    http.OnProgress = [](TagSocket&, int perc, int) {
        // Only the body of unknown length reports -1, so the handler lets the request's own
        // progress pass and throws only inside the body's wait.
        if (perc == -1) {
            throw Exception("progress display failed");
        }
    };
    EXPECT_THROW(http.Get(), Exception);
    EXPECT_FALSE(http.Connected());
    // After the throw, Counting() must be false: the time-out's counter stops along with the
    // fetch.
    EXPECT_FALSE(http.Counting());
}

TEST(HttpTest, SilentServerTimesOut) {
    ScriptedServer server(Answer({"W"}));
    TagHTTP http;
    http.setTimeOut(1);
    http.setURL("http://" + server.Address());
    // With a time-out of 1, Get must give up well inside 5 seconds by the steady clock, having
    // read the whole request head first.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(http.Get(), ETimedOutError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(http.Connected());
    EXPECT_EQ(server.Commands(), DirectHead("/", server.Address()));
}

TEST(HttpTest, NoServerToReach) {
    TagHTTP http;
    http.setTimeOut(5);
    http.setURL("http://127.0.0.1:" + std::to_string(RefusedPort()) + "/");
    try {
        http.Get();
        ADD_FAILURE() << "no error";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), 10061);
    }
    EXPECT_FALSE(http.Connected());

    // A proxy emptied after the URL leaves no server.
    http.setProxy("");
    try {
        http.Get();
        ADD_FAILURE() << "no error";
    } catch (const ESocketError& e) {
        EXPECT_STREQ(e.what(), "Server property is required");
    }
}

// Each fetch is a whole connection, and the line it dialed goes with it, also when the fetch
// fails before it connects.
TEST(HttpTest, DialedLineIsLetGoAfterEveryGet) {
    // The fake knows one entry and a dial script that reaches the connected state. Each Get adds
    // one dial and one hang-up, including the second Get, which fails before connecting because
    // setProxy("") emptied the server.
    auto fake = std::make_shared<FakeRasPlatform>();
    fake->entries = {"Ponudnik"};
    fake->dialScript = {{kRasStateConnected, 0}};
    TagRas ras(fake);
    ras.setService("Ponudnik");
    ScriptedServer server(Answer({"S:HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", "W"}));
    TagHTTP http;
    http.RAS = &ras;
    http.setTimeOut(10);
    http.setURL("http://" + server.Address() + "/");

    EXPECT_EQ(http.Get(), 200);
    EXPECT_EQ(fake->dials.size(), 1u);
    EXPECT_EQ(fake->hangUps, std::vector<RasHandle>{77});

    http.setProxy("");
    EXPECT_THROW(http.Get(), ESocketError);
    EXPECT_EQ(fake->dials.size(), 2u);
    EXPECT_EQ(fake->hangUps, (std::vector<RasHandle>{77, 77}));
    EXPECT_FALSE(ras.LineConnected);
}

class HttpProxyTest : public testing::Test {
protected:
    void SetUp() override { origin.WriteFile("list.txt", "Program1.zip\r\nProgram2.zip\r\n"); }
    // Builds a URL for the origin server's port, so the proxy gets a real host to fetch from.
    std::string OriginUrl(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(origin.Port()) + path;
    }

    PythonHttpServer origin;
    TagHTTP http;
};

TEST_F(HttpProxyTest, FetchesThroughTinyproxy) {
    TinyproxyProcess proxy;
    http.setTimeOut(10);
    http.setProxy(proxy.Address());
    http.setURL(OriginUrl("/list.txt"));
    // setProxy makes Server the proxy's address, while the URL still names the origin.
    EXPECT_EQ(http.Server, proxy.Address());
    EXPECT_EQ(http.Get(), 200);
    EXPECT_EQ(Body(http), "Program1.zip\r\nProgram2.zip\r\n");

    http.setURL(OriginUrl("/missing.txt"));
    EXPECT_EQ(http.Get(), 404);
    EXPECT_NE(Body(http).find("404"), std::string::npos);
}

TEST_F(HttpProxyTest, ProxyCredentialsAreSent) {
    // The proxy is started with a user and password. Without credentials the answer is 407; once
    // ProxyUserName and ProxyPassword are set, it is 200.
    TinyproxyProcess proxy("obnovnik Geslo-1");
    http.setTimeOut(10);
    http.setProxy(proxy.Address());
    http.setURL(OriginUrl("/list.txt"));
    EXPECT_EQ(http.Get(), 407);

    http.ProxyUserName = "obnovnik";
    http.ProxyPassword = "Geslo-1";
    EXPECT_EQ(http.Get(), 200);
    EXPECT_EQ(Body(http), "Program1.zip\r\nProgram2.zip\r\n");
}

TEST_F(HttpProxyTest, ProxyErrorPageIsAResponse) {
    TinyproxyProcess proxy;
    http.setTimeOut(10);
    http.setProxy(proxy.Address());
    // The proxy cannot reach this port and sends a 5xx page of its own, which Get returns as a
    // status rather than an exception.
    http.setURL("http://127.0.0.1:" + std::to_string(RefusedPort()) + "/");
    const int code = http.Get();
    EXPECT_GE(code, 500);
    EXPECT_FALSE(Body(http).empty());
}

} // namespace
} // namespace obnovnik
