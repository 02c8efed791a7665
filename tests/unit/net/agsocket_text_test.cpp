/*
 * Checks the socket layer's text and parsing helpers: error texts by code, translation of errno
 * values to Winsock-style codes, reading the numeric code at the start of a server reply line, and
 * splitting a host:port server string.
 */
#include "net/agsocket.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace obnovnik {
namespace {

TEST(SocketErrorTextTest, TextsByCode) {
    // A code with no entry falls back to "Error #" followed by the number; 57009 sits next to the
    // listed 57008 and still takes that fallback.
    const std::pair<int, const char*> cases[] = {
        {57000, "Operation timed out"},
        {57006, "Proxy port is required"},
        {57008, "You have to connect to the server first"},
        {10013, "[10013] Permission denied."},
        {10054, "[10054] Connection reset by peer"},
        {10061, "[10061] Connection refused"},
        {11001, "[11001] Host not found"},
        {11004, "[11004] Valid name, no data record of requested type"},
        {10010, "Error #10010"},
        {57009, "Error #57009"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(SocketErrorText(code), text) << code;
    }
}

TEST(SocketErrorTextTest, ErrnoToWinsock) {
    // EPIPE maps to the same code as ECONNRESET, and an errno with no entry, EIO here, comes back
    // unchanged.
    const std::pair<int, int> cases[] = {
        {ECONNREFUSED, 10061}, {ECONNRESET, 10054},   {EPIPE, 10054},
        {ETIMEDOUT, 10060},    {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},
        {EADDRINUSE, 10048},   {EAGAIN, 10035},       {EIO, EIO},
    };
    for (const auto& [err, code] : cases) {
        EXPECT_EQ(WinsockCodeFromErrno(err), code) << err;
    }
}

TEST(SocketParseTest, ReplyCode) {
    const TagSocket socket;
    // Only leading digits count, and there can be any number of them. They must end the line or be
    // followed by a space or a hyphen. Anything else, including a leading space or sign, gives -1.
    const std::pair<const char*, int> cases[] = {
        {"220 ready", 220}, {"331-more", 331}, {"abc", -1}, {"22x yes", -1},
        {"", -1},           {" 22 x", -1},     {"-12", -1}, {"99", 99},
    };
    for (const auto& [line, code] : cases) {
        EXPECT_EQ(socket.ParseReplyCode(line), code) << line;
    }
}

TEST(SocketParseTest, ServerHostAndPort) {
    struct Case {
        const char* server;
        const char* host;
        uint16_t port;
    };
    // The host is the text before the first colon. The port is 0 when it is absent, not numeric,
    // above 65535, empty or followed by another colon.
    const Case cases[] = {
        {"ftp.example.com", "ftp.example.com", 0},
        {"10.0.0.1:2121", "10.0.0.1", 2121},
        {"host:0", "host", 0},
        {"host:21x", "host", 0},
        {"host:70000", "host", 0},
        {"host:", "host", 0},
        {"host:21:22", "host", 0},
    };
    // One socket is reused, so each case also shows that assigning Server replaces the earlier
    // value entirely.
    TagSocket socket;
    for (const auto& c : cases) {
        socket.Server = c.server;
        EXPECT_EQ(socket.ServerHost(), c.host) << c.server;
        EXPECT_EQ(socket.ServerPort(), c.port) << c.server;
    }
}

} // namespace
} // namespace obnovnik
