// Protocol traps: ATTENTION, broken and hostile clients, many sessions at once, SIGTERM.
#include "checked_standin.h"
#include "odbc_client.h"
#include "raw_tds_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <set>
#include <thread>

namespace obnovnik {
namespace {

// Packet types written into the first header byte.
constexpr uint8_t kPrelogin = 0x12;
constexpr uint8_t kLogin7 = 0x10;
constexpr uint8_t kBatch = 0x01;

class ProtocolTest : public ::testing::Test {
protected:
    // Each test gets a fresh server whose Suite.t holds 1, 2 and 3. The count of 3 and the sum of
    // 6 below depend on this.
    ProtocolTest() {
        standin.MakeDatabase("Suite",
                             "create table t(a integer); insert into t values (1), (2), (3);");
    }
    // A real client still gets served.
    void ExpectServing() {
        // A new ODBC session each time, so the check does not depend on any earlier connection.
        OdbcConnection connection;
        connection.Open(standin.ConnectionString("Suite"));
        EXPECT_EQ(QueryRows(connection, "select count(*) from t"), std::vector<std::string>{"3"});
    }
    // The raw client's session has left sp_who.
    bool RawSessionEnds() {
        OdbcConnection connection;
        connection.Open(standin.ConnectionString("master"));
        const auto rows = QueryRows(connection, "exec sp_who");
        // Any sp_who row with a field starting with rawhost counts as the raw client's session
        // still being listed.
        return std::none_of(rows.begin(), rows.end(), [](const std::string& row) {
            return row.find("|rawhost") != std::string::npos;
        });
    }
    CheckedStandin standin;
};

TEST_F(ProtocolTest, ClosingACursorEarlySendsAttentionAndTheSessionGoesOn) {
    OdbcConnection connection;
    connection.Open(standin.ConnectionString("Suite"));
    OdbcStatement statement(connection);
    // A hang on the attention fails the test instead of stopping it.
    SQLSetStmtAttr(statement.Handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
    // The three-row reply can arrive whole, while the 5000-row query still has most of its reply
    // pending. Closing after one fetch therefore covers both a finished reply and one that must be
    // cut short.
    for (const char* sql :
         {"select a from t", "with recursive n(i) as (select 1 union all select i + 1 from n where "
                             "i < 5000) select i, 'vrstica' from n"}) {
        statement.Run(sql);
        ASSERT_TRUE(statement.Fetch());
        statement.Close();
        // The same connection must still answer a new query after the cancel.
        EXPECT_EQ(QueryRows(connection, "select a from t where a = 2"),
                  std::vector<std::string>{"2"});
    }
}

TEST_F(ProtocolTest, AttentionAfterACompleteReplyGetsItsDone) {
    RawTdsClient client(standin.Port());
    client.Login(SqlServerFixture::kPassword, "Suite");
    client.SendPacket(kBatch, BatchPayload("select a from t"));
    // The whole reply is read first, so the attention packet 0x06 arrives when nothing is left to
    // cancel.
    EXPECT_TRUE(HasDoneStatus(client.ReadReply(), 0x0010));
    client.SendPacket(0x06, {});
    const auto reply = client.ReadReply();
    // The answer must be exactly one final 13-byte DONE token, with bit 0x0020 set.
    EXPECT_EQ(reply.size(), 13u);
    EXPECT_TRUE(HasDoneStatus(reply, 0x0020));
}

// One malformed or interrupted exchange. clientCloses marks the cases that drop the socket
// themselves, where waiting for the server to close would not apply.
struct BrokenClient {
    const char* label;
    // What the client sends after connecting; then it waits for the server to close, unless it
    // closed itself.
    std::function<void(RawTdsClient&)> send;
    bool clientCloses = false;
};

// The header's length is taken as given, not from the payload size, and bytes 4 to 7 stay zero.
// For example, Packet(kPrelogin, {}, 4) sends 8 bytes that claim a 4-byte packet, shorter than its
// own header.
std::vector<uint8_t> Packet(uint8_t type, std::vector<uint8_t> payload, uint16_t length,
                            uint8_t status = 1) {
    std::vector<uint8_t> packet(8 + payload.size());
    packet[0] = type;
    packet[1] = status;
    packet[2] = static_cast<uint8_t>(length >> 8);
    packet[3] = static_cast<uint8_t>(length);
    std::copy(payload.begin(), payload.end(), packet.begin() + 8);
    return packet;
}

// PRELOGIN completes normally, so each of these cases can only fail at LOGIN7.
void LoginWith(RawTdsClient& client, std::vector<uint8_t> login7) {
    client.SendPacket(kPrelogin, PreloginPayload());
    client.ReadReply();
    client.SendPacket(kLogin7, login7);
}

TEST_F(ProtocolTest, BrokenClientsEndOnlyTheirOwnSession) {
    const BrokenClient cases[] = {
        {"packet shorter than its header",
         [](RawTdsClient& c) { c.Send(Packet(kPrelogin, {}, 4)); }},
        {"legacy TDS 5.0 login",
         [](RawTdsClient& c) { c.SendPacket(0x02, std::vector<uint8_t>(600, 0)); }},
        {"prelogin option outside the message",
         [](RawTdsClient& c) {
             c.SendPacket(kPrelogin, {0x00, 0x7f, 0xf0, 0x00, 0x06, 0xff});
         }},
        {"prelogin table without end",
         [](RawTdsClient& c) {
             c.SendPacket(kPrelogin, {0x00, 0x00, 0x05});
         }},
        {"LOGIN7 total length lies",
         [](RawTdsClient& c) {
             auto login = Login7Payload("sa", SqlServerFixture::kPassword, "Suite");
             // Raising the first byte of the total-length field by 40 makes the declared total
             // disagree with the bytes sent.
             login[0] = static_cast<uint8_t>(login[0] + 40);
             LoginWith(c, login);
         }},
        {"LOGIN7 field beyond the end",
         [](RawTdsClient& c) {
             auto login = Login7Payload("sa", SqlServerFixture::kPassword, "Suite");
             // Login7Payload puts the user name's offset at 40 and its character count at 42.
             login[42] = 0xff; // user name length: 255 characters
             LoginWith(c, login);
         }},
        {"LOGIN7 shorter than its fixed part",
         [](RawTdsClient& c) {
             LoginWith(c, {20, 0, 0, 0, 4, 0, 0, 0x74});
         }},
        {"packet promises more than it sends",
         [](RawTdsClient& c) {
             // Declares 4000 bytes but sends only the PRELOGIN payload and then closes, so the
             // server is left waiting for the rest.
             c.Send(Packet(kPrelogin, PreloginPayload(), 4000));
             c.Close();
         },
         true},
        {"disconnect in the middle of a batch",
         [](RawTdsClient& c) {
             c.Login(SqlServerFixture::kPassword, "Suite");
             // last is false, so the server still expects more of the batch when the socket
             // closes.
             c.SendPacket(kBatch, BatchPayload("select a from t where a = "), false);
             c.Close();
         },
         true},
        {"batch text not UTF-16",
         [](RawTdsClient& c) {
             c.Login(SqlServerFixture::kPassword, "Suite");
             auto batch = BatchPayload("select 1");
             // One extra byte leaves the text with an odd number of bytes.
             batch.push_back('x');
             c.SendPacket(kBatch, batch);
         }},
        {"unknown packet type after login",
         [](RawTdsClient& c) {
             c.Login(SqlServerFixture::kPassword, "Suite");
             c.SendPacket(0x7f, {1, 2, 3});
         }},
        {"packet type changes inside a message",
         [](RawTdsClient& c) {
             c.Login(SqlServerFixture::kPassword, "Suite");
             c.SendPacket(kBatch, BatchPayload("select"), false);
             // The previous packet was not marked last, so this packet continues the same message
             // under another type.
             c.SendPacket(0x03, BatchPayload(" 1"));
         }},
    };
    // Cases run one after another on the same server. After each one, a normal client must still
    // be served and the raw session must be gone.
    for (const BrokenClient& broken : cases) {
        SCOPED_TRACE(broken.label);
        RawTdsClient client(standin.Port());
        broken.send(client);
        if (!broken.clientCloses) {
            EXPECT_TRUE(client.ClosedByServer());
        }
        ExpectServing();
        EXPECT_TRUE(RawSessionEnds());
    }
}

TEST_F(ProtocolTest, FiftySessionsAtOnceGetTheirOwnSpids) {
    constexpr int kSessions = 50;
    // Each thread writes only its own slot, and these are read only after join, so no lock is
    // needed.
    std::vector<std::string> spids(kSessions);
    std::vector<std::string> errors(kSessions);
    std::latch start(kSessions);
    std::latch done(kSessions);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
        // Failures are stored rather than thrown, because an exception leaving a thread function
        // ends the process through std::terminate.
        threads.emplace_back([&, i] {
            OdbcConnection connection;
            // Handles are allocated before the barrier, so only the logins themselves run
            // concurrently.
            start.arrive_and_wait(); // all log in together
            try {
                connection.Open(
                    standin.ConnectionString("Suite", "WSID=ws" + std::to_string(i) + ";"));
                spids[i] = QueryRows(connection, "select @@spid").at(0);
                if (QueryRows(connection, "select sum(a) from t") !=
                    std::vector<std::string>{"6"}) {
                    errors[i] = "wrong sum";
                }
                OdbcStatement who(connection);
                who.Run("exec sp_who");
                who.Rows();
            } catch (const std::exception& error) {
                errors[i] = error.what();
            }
            // Spids of ended sessions are reused, so all stay until every one has its own.
            done.arrive_and_wait();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& error : errors) {
        EXPECT_EQ(error, "");
    }
    // The set has fifty entries only if every spid is distinct. A failed thread leaves an empty
    // string, which also shrinks the set.
    EXPECT_EQ(std::set<std::string>(spids.begin(), spids.end()).size(), size_t{kSessions});
    ExpectServing();
}

TEST_F(ProtocolTest, SigtermEndsTheServerCleanlyWithSessionsOpen) {
    OdbcConnection connection;
    connection.Open(standin.ConnectionString("Suite"));
    // A raw connection that never logs in is still open when the server stops.
    RawTdsClient idle(standin.Port());
    EXPECT_EQ(standin.Stop(), 0);
    OdbcStatement statement(connection);
    // The statement is created after the stop, so the failure comes from Execute on the dead
    // connection.
    EXPECT_EQ(statement.Execute("select 1"), SQL_ERROR);
}

} // namespace
} // namespace obnovnik
