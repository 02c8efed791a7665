/*
 * Checks TagSocket against a ScriptedServer that plays one scripted connection. The tests cover
 * reply and line parsing, receiving with and without a length, sending lines and streams with
 * progress events, connect errors, cancel and time-out. Each test scripts the server, connects
 * through Client, then compares return values, events and thrown errors. Scripts end in "W" where
 * the connection must stay open while the client reads. The one timed test compares wall time with
 * processor time to show that a wait sleeps.
 */
#include "net/agsocket.h"
#include "scripted_server.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <time.h>

#include <sstream>

namespace obnovnik {
namespace {

// A socket connected to the scripted server (or to `server` when given).
struct Client {
    // Time-outs are in seconds: the time-out test passes 2 and expects at least 1.5 s to pass.
    explicit Client(const std::string& server, int timeOut = 10) {
        socket.Server = server;
        socket.ServiceName = "ftp";
        socket.setTimeOut(timeOut);
    }
    void Connect() {
        // ResetState comes first because, after a cancel, ConnectSocket keeps throwing until
        // ResetState is called.
        socket.ResetState();
        socket.Open();
        socket.ConnectSocket();
    }
    TagSocket socket;
};

struct ReplyCase {
    const char* name;
    std::vector<std::string> script;
    int code;              // expected reply code when no error
    const char* lastReply; // expected LastReply when no error
    int errorCode;         // expected ESocketError code, 0 for none
};

// gtest prints a case by its name in failure messages.
void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadReplyTest : public testing::TestWithParam<ReplyCase> {};

// With no error the socket keeps its connection; each error case expects it closed.
TEST_P(ReadReplyTest, ReadsOneReply) {
    const auto& c = GetParam();
    ScriptedServer server(c.script);
    Client client(server.Address());
    client.Connect();
    if (c.errorCode == 0) {
        EXPECT_EQ(client.socket.ReadReply(), c.code);
        EXPECT_EQ(client.socket.LastReply(), c.lastReply);
        return;
    }
    try {
        client.socket.ReadReply();
        FAIL() << "no error";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), c.errorCode);
        EXPECT_EQ(e.what(), SocketErrorText(c.errorCode));
    }
    // The connection cannot be read any further: it is closed.
    EXPECT_FALSE(client.socket.Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReadReplyTest,
    testing::Values(
        ReplyCase{"MultiLine", {"S:220-one\r\n220-two\r\n220 three\r\n", "W"}, 220, "220 three", 0},
        ReplyCase{"OtherCodeInside",
                  {"S:220-one\r\n230 inside\r\n220 last\r\n", "W"},
                  220,
                  "220 last",
                  0},
        ReplyCase{"NotANumber", {"S:abc def\r\n220 more\r\n", "W"}, -1, "abc def", 0},
        ReplyCase{"CrCrLf", {"S:220 ready\r\r\n", "W"}, 220, "220 ready", 0},
        ReplyCase{"BareLf", {"S:220 ready\n", "W"}, 220, "220 ready", 0},
        ReplyCase{"EndlessLine", {"L:5000", "W"}, 0, "", kErrLineTooLong},
        ReplyCase{"ClosesAtOnce", {"C"}, 0, "", kErrClosedByServer},
        ReplyCase{"ClosesInsideLine", {"S:220 half", "C"}, 0, "", kErrClosedByServer},
        ReplyCase{"ClosesInsideMultiLine", {"S:220-one\r\n", "C"}, 0, "", kErrClosedByServer}),
    [](const auto& param) { return std::string(param.param.name); });

// "220 " plus 1018 bytes plus CRLF is exactly 1024 bytes, and the reply must come back in one
// piece.
TEST(SocketTest, LineOf1024BytesIsWhole) {
    const std::string text = "220 " + std::string(1018, 'y');
    ScriptedServer server({"S:" + text + "\r\n", "W"});
    Client client(server.Address());
    client.Connect();
    EXPECT_EQ(client.socket.ReadReply(), 220);
    EXPECT_EQ(client.socket.LastReply(), text);
}

TEST(SocketTest, ReadLineLeavesWhatFollowsTheLine) {
    ScriptedServer server({"S:150 body follows\r\nthe body", "C"});
    Client client(server.Address());
    client.Connect();
    std::vector<std::string> events;
    client.socket.OnLineReceived = [&](TagSocket&, const std::string& line) {
        events.push_back("line " + line);
    };
    client.socket.OnClosed = [&](TagSocket&) { events.push_back("closed"); };
    client.socket.OnProgress = [&](TagSocket&, int perc, int done) {
        events.push_back(std::to_string(perc) + "/" + std::to_string(done));
    };
    std::string line;
    EXPECT_EQ(client.socket.ReadLine(line), 150);
    std::ostringstream body;
    client.socket.ReceiveToStream(body, -1);
    EXPECT_EQ(body.str(), "the body");
    // "0/0" starts the receive; an expected length of -1 gives percent -1, and 8 is the length of
    // "the body". The close comes last.
    EXPECT_EQ(events, (std::vector<std::string>{"line 150 body follows", "0/0", "-1/8", "closed"}));
    // The end of the body is the peer's close; the socket itself stays open.
    EXPECT_TRUE(client.socket.Connected());
}

TEST(SocketTest, ReceiveToStreamStopsAtTheExpectedLength) {
    ScriptedServer server({"S:0123456789", "W"});
    Client client(server.Address());
    client.Connect();
    std::ostringstream body;
    // Only four of the ten bytes are taken, although the server stays connected.
    client.socket.ReceiveToStream(body, 4);
    EXPECT_EQ(body.str(), "0123");
    std::string line;
    // A send after the length-bounded receive must not throw.
    client.socket.SendLine("QUIT");
}

TEST(SocketTest, SendLineAndStream) {
    ScriptedServer server({"R", "R", "W"});
    Client client(server.Address());
    client.Connect();
    std::vector<std::string> sent;
    client.socket.OnLineSent = [&](TagSocket&, const std::string& line) { sent.push_back(line); };
    std::vector<std::pair<int, int>> progress;
    client.socket.OnProgress = [&](TagSocket&, int perc, int done) {
        progress.emplace_back(perc, done);
    };
    client.socket.SendLine("USER anonymous");
    // "PASS x\r\n" is 8 bytes, so the stream is 5000 bytes, and the server's second "R" reads its
    // first line.
    std::istringstream stream("PASS x\r\n" + std::string(4992, 'z'));
    client.socket.SendStream(stream);
    // Close lets the server's "W" step end, so Commands does not wait out its 15 s bound.
    client.socket.Close();
    EXPECT_EQ(server.Commands(), (std::vector<std::string>{"USER anonymous", "PASS x"}));
    // Only SendLine reports OnLineSent; the bytes of a stream do not.
    EXPECT_EQ(sent, std::vector<std::string>{"USER anonymous"});
    // The expected values imply 2047-byte chunks: 2047 of 5000 is 40.94%, given as 41, and 4094 is
    // 81.88%, given as 82. Close reports 0/0.
    EXPECT_EQ(progress,
              (std::vector<std::pair<int, int>>{{41, 2047}, {82, 4094}, {100, 5000}, {0, 0}}));
}

TEST(SocketTest, RefusedConnectFailsAtOnce) {
    // Even with a 30 s time-out, a refused connect must fail at once.
    Client client("127.0.0.1:" + std::to_string(RefusedPort()), 30);
    std::string reported;
    client.socket.OnError = [&](TagSocket&, std::string& msg) {
        reported = msg;
        // The handler sees the original message and may rewrite it; the exception then carries the
        // rewritten text.
        msg = "rewritten: " + msg;
    };
    try {
        client.Connect();
        FAIL() << "connected";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), 10061);
        EXPECT_EQ(reported, "[10061] Connection refused");
        EXPECT_STREQ(e.what(), "rewritten: [10061] Connection refused");
    }
}

TEST(SocketTest, UnknownHostIsNotFound) {
    // The .invalid domain is reserved and never resolves.
    Client client("no-such-host.invalid");
    try {
        client.Connect();
        FAIL() << "resolved";
    } catch (const ESocketError& e) {
        EXPECT_STREQ(e.what(), "[11001] Host not found");
    }
}

TEST(SocketTest, PortZeroFallsBackToTheDefaultPort) {
    ScriptedServer server({"S:220 hello\r\n", "W"});
    // Port 0 in Server and an unknown service name leave DefaultPort as the only source of a port.
    Client client("127.0.0.1:0");
    client.socket.ServiceName = "obnovnik-no-such-service";
    client.socket.DefaultPort = server.Port();
    client.Connect();
    EXPECT_EQ(client.socket.ResolvedPort(), server.Port());
    EXPECT_EQ(client.socket.ReadReply(), 220);
}

TEST(SocketTest, LineOperationsNeedASocket) {
    // This socket is never opened, so the line operations have no socket. An empty Server makes
    // Open throw as well.
    TagSocket socket;
    std::string line;
    EXPECT_THROW(socket.SendLine("NOOP"), ESocketError);
    try {
        socket.ReadReply();
        FAIL() << "read without a socket";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), kErrNotConnected);
        EXPECT_STREQ(e.what(), "You have to connect to the server first");
    }
    socket.Server = "";
    EXPECT_THROW(socket.Open(), ESocketError);
}

// Cancel from an event handler ends every kind of wait.
enum class WaitKind { ReadLine, ReceiveToStream, SendStream };

void PrintTo(WaitKind kind, std::ostream* out) {
    *out << (kind == WaitKind::ReadLine          ? "ReadLine"
             : kind == WaitKind::ReceiveToStream ? "ReceiveToStream"
                                                 : "SendStream");
}

class CancelTest : public testing::TestWithParam<WaitKind> {};

TEST_P(CancelTest, CancelFromAnEventEndsTheWait) {
    ScriptedServer server({"W"});
    // The 30 s time-out and the silent "W" server leave the 100 ms timer as the only way the wait
    // can end.
    Client client(server.Address(), 30);
    client.Connect();
    bool canceledEvent = false;
    client.socket.OnCancel = [&](TagSocket&) { canceledEvent = true; };
    std::string reported;
    client.socket.OnError = [&](TagSocket&, std::string& msg) {
        reported = msg;
        // The rewrite is ignored for a cancel: the exception keeps the original text, as checked
        // below.
        msg = "ignored";
    };
    // The timer fires from the Qt event loop, which runs only while the socket waits in it.
    QTimer::singleShot(100, [&] { client.socket.Cancel(); });
    std::string line;
    std::ostringstream received;
    // Large enough to fill both socket buffers while the server does not read.
    std::istringstream big(std::string(16 << 20, 'b'));
    try {
        switch (GetParam()) {
        case WaitKind::ReadLine:
            client.socket.ReadLine(line);
            break;
        case WaitKind::ReceiveToStream:
            client.socket.ReceiveToStream(received, -1);
            break;
        case WaitKind::SendStream:
            client.socket.SendStream(big);
            break;
        }
        FAIL() << "the wait ended without the cancel";
    } catch (const ECanceledError& e) {
        EXPECT_STREQ(e.what(), "Operation has been canceled");
    }
    EXPECT_TRUE(canceledEvent);
    EXPECT_EQ(reported, "Operation has been canceled");
    EXPECT_FALSE(client.socket.Connected());
    // The mark stays until ResetState: line operations find no socket, waits are canceled.
    try {
        client.socket.SendLine("NOOP");
        FAIL() << "sent after cancel";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), kErrNotConnected);
    }
    client.socket.Open();
    EXPECT_THROW(client.socket.ConnectSocket(), ECanceledError);
}

INSTANTIATE_TEST_SUITE_P(Waits, CancelTest,
                         testing::Values(WaitKind::ReadLine, WaitKind::ReceiveToStream,
                                         WaitKind::SendStream),
                         [](const auto& param) { return testing::PrintToString(param.param); });

// Example: 3 s and 500000000 ns give 3.5.
double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The one timed test: a wait on a silent peer sleeps in the event loop.
TEST(SocketTest, WaitOnASilentPeerUsesNoProcessor) {
    ScriptedServer server({"W"});
    Client client(server.Address(), 2);
    client.Connect();
    const double wall = Seconds(CLOCK_MONOTONIC);
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    std::string line;
    EXPECT_THROW(client.socket.ReadLine(line), ETimedOutError);
    const double wallUsed = Seconds(CLOCK_MONOTONIC) - wall;
    const double cpuUsed = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    // 1.5 leaves room below the 2 s time-out.
    EXPECT_GE(wallUsed, 1.5);
    // A busy wait would use close to all of the wall time; a sleeping wait stays under a tenth of
    // it.
    EXPECT_LT(cpuUsed, 0.1 * wallUsed) << "cpu " << cpuUsed << " s in " << wallUsed << " s";
    // A time-out closes the connection.
    EXPECT_FALSE(client.socket.Connected());
}

} // namespace
} // namespace obnovnik
