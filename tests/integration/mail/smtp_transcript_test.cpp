/*
 * Runs TmsSMTP against a ScriptedServer that plays a fixed script, then checks how Send ended, the
 * command lines the server read, that the socket is closed and that no temporary file was left
 * behind. Each Dialogue pairs one script with its expected commands and outcome, and is run as its
 * own parameterised case. The tests after the suite check opening the connection, a QUIT that the
 * server refuses, and a failure while the text is being sent.
 */
#include "integration/mail/smtp_test_support.h"
#include "integration/net/scripted_server.h"
#include "mail/msmessage.h"
#include "mail/mssmtp.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace obnovnik {
namespace {

// One dialogue with a server of the test's own: what it says, the commands it must have
// read ("HELO {host}" stands for HELO with the local host name) and how Send ends.
struct Dialogue {
    // Printed by PrintTo and also used by the instantiation's name generator, so it must be unique
    // and usable as a test name.
    const char* name;
    // Steps in order: an "S:" step carries the server's text, and each "R" sits where one command
    // line is read, matching one entry of `commands`.
    std::vector<std::string> script;
    // Compared with server.Commands() after the "HELO {host}" placeholder has been filled in.
    std::vector<std::string> commands;
    // The string Outcome gives back: "" for success, otherwise the exception's kind and message.
    std::string outcome;
    // When false, Sender keeps no address, so Send fails after HELO and still ends with QUIT.
    bool withSender = true;
    // When false, MailMessage stays null; the failure is also reported through OnError, which the
    // test checks.
    bool withMessage = true;
};

// gtest prints a failing parameter through this, showing only its name instead of a byte dump of
// the struct.
void PrintTo(const Dialogue& d, std::ostream* os) {
    *os << d.name;
}

const std::string kOk = "S:250 OK\r\n";
const std::string kBye = "S:221 Bye\r\n";
const std::string kHello = "S:220 smtp.test ESMTP\r\n";

// The only per-test state is an own TMPDIR, so a temporary file left by a failed send shows up in
// Empty().
class SmtpTranscript : public ::testing::TestWithParam<Dialogue> {
protected:
    OwnTempFolder temp_;
};

TEST_P(SmtpTranscript, SendsTheCommandsAndEndsAsExpected) {
    const Dialogue& d = GetParam();
    ScriptedServer server(d.script);
    TmsMessage message;
    if (d.withSender) {
        message.Sender.setAddress("sender@example.com");
    }
    message.Recipients.AddAddress("one@example.com", "");
    message.Body = {"text"};
    TmsSMTP smtp;
    smtp.Server = server.Address();
    // The short time-out keeps the dialogues that end with a silent "W" step quick.
    smtp.setTimeOut(1);
    smtp.MailMessage = d.withMessage ? &message : nullptr;
    std::vector<std::string> errors;
    // Collects what OnError receives; it is only checked for the dialogue without a message.
    smtp.OnError = [&](TagSocket&, std::string& msg) { errors.push_back(msg); };

    EXPECT_EQ(Outcome([&] { smtp.Send(); }), d.outcome);
    // Every dialogue, whether it succeeds or fails, has to leave the socket closed.
    EXPECT_FALSE(smtp.Connected());
    std::vector<std::string> expected = d.commands;
    for (auto& command : expected) {
        // The local host name depends on the machine, so the expected HELO line is built from
        // LocalHostName() at run time.
        if (command == "HELO {host}") {
            command = "HELO " + smtp.LocalHostName();
        }
    }
    EXPECT_EQ(server.Commands(), expected);
    EXPECT_EQ(server.Problem(), "");
    EXPECT_TRUE(temp_.Empty());
    if (!d.withMessage) {
        EXPECT_EQ(errors, std::vector<std::string>{"MailMessage property must be assigned"});
    }
}

// For example, in HostNameRefusedBareHeloTaken the 501 to "HELO host" makes the client retry with
// a bare HELO, the 553 to MAIL FROM fails the send, and QUIT still follows. In
// QuitRefusedAfterAnError the 500 to QUIT is swallowed and the 451 is what Send reports.
INSTANTIATE_TEST_SUITE_P(
    Dialogues, SmtpTranscript,
    ::testing::Values(
        Dialogue{"MultiLineGreetingThenDataAnswered250",
                 {"S:220-smtp.test first\r\n220-second\r\n220 ready\r\n", "R", kOk, "R", kOk, "R",
                  kOk, "R", "S:250 No data wanted\r\n", "R", kBye},
                 {"HELO {host}", "MAIL FROM:<sender@example.com>", "RCPT TO:<one@example.com>",
                  "DATA", "QUIT"},
                 "EServerError: 250 No data wanted"},
        Dialogue{"HostNameRefusedBareHeloTaken",
                 {kHello, "R", "S:501 5.5.4 Invalid domain name\r\n", "R", kOk, "R",
                  "S:553 Sender refused\r\n", "R", kBye},
                 {"HELO {host}", "HELO", "MAIL FROM:<sender@example.com>", "QUIT"},
                 "EServerError: 553 Sender refused"},
        Dialogue{"BareHeloRefusedToo",
                 {kHello, "R", "S:501 Invalid domain name\r\n", "R", "S:502 No\r\n", "R", kBye},
                 {"HELO {host}", "HELO", "QUIT"},
                 "EServerError: 502 No"},
        Dialogue{"GreetingRefused",
                 {"S:554 No service\r\n", "R", kBye},
                 {"QUIT"},
                 "EServerError: 554 No service"},
        Dialogue{
            "RecipientRefused",
            {kHello, "R", kOk, "R", kOk, "R", "S:550 No such user\r\n", "R", kBye},
            {"HELO {host}", "MAIL FROM:<sender@example.com>", "RCPT TO:<one@example.com>", "QUIT"},
            "EServerError: 550 No such user"},
        // The refusal of QUIT must not hide why the send failed.
        Dialogue{"QuitRefusedAfterAnError",
                 {kHello, "R", kOk, "R", "S:451 Try later\r\n", "R", "S:500 What\r\n"},
                 {"HELO {host}", "MAIL FROM:<sender@example.com>", "QUIT"},
                 "EServerError: 451 Try later"},
        Dialogue{"NoSenderFailsAfterHelo",
                 {kHello, "R", kOk, "R", kBye},
                 {"HELO {host}", "QUIT"},
                 "EMessageError: The address of sender is required",
                 false},
        Dialogue{"NoMessage",
                 {kHello, "R", kOk, "R", kBye},
                 {"HELO {host}", "QUIT"},
                 "ESocketError: MailMessage property must be assigned",
                 true,
                 false},
        Dialogue{"SilentServer", {"W"}, {}, "ETimedOutError: Operation timed out"},
        Dialogue{"SilentAfterMailFrom",
                 {kHello, "R", kOk, "R", "W"},
                 {"HELO {host}", "MAIL FROM:<sender@example.com>"},
                 "ETimedOutError: Operation timed out"}),
    [](const ::testing::TestParamInfo<Dialogue>& param) { return std::string(param.param.name); });

// With no Server set, Send fails before the OnOpen handler ever runs.
TEST(SmtpOpen, EmptyServerFailsBeforeAnythingOpens) {
    TmsSMTP smtp;
    TmsMessage message;
    smtp.MailMessage = &message;
    bool opened = false;
    smtp.OnOpen = [&](TagSocket&) { opened = true; };
    EXPECT_EQ(Outcome([&] { smtp.Send(); }), "ESocketError: Server property is required");
    EXPECT_FALSE(opened);
    EXPECT_FALSE(smtp.Connected());
}

TEST(SmtpOpen, RefusedConnectionFails) {
    TmsSMTP smtp;
    // RefusedPort supplies a port that refuses connections; the test checks only that some error
    // comes back.
    smtp.Server = "127.0.0.1:" + std::to_string(RefusedPort());
    smtp.setTimeOut(2);
    TmsMessage message;
    smtp.MailMessage = &message;
    EXPECT_NE(Outcome([&] { smtp.Send(); }), "");
    EXPECT_FALSE(smtp.Connected());
}

// After a refused QUIT the session stays open, and the next Send goes on in it.
TEST(SmtpDisconnect, RefusedQuitKeepsTheSession) {
    // Script: greeting, 250 to HELO, 500 to the first QUIT and 221 to the second, so exactly HELO,
    // QUIT, QUIT are read.
    ScriptedServer server({kHello, "R", kOk, "R", "S:500 Not now\r\n", "R", kBye});
    TmsSMTP smtp;
    smtp.Server = server.Address();
    smtp.setTimeOut(5);
    smtp.Connect();
    EXPECT_EQ(Outcome([&] { smtp.Disconnect(); }), "EServerError: 500 Not now");
    EXPECT_TRUE(smtp.Connected());
    // The session is still open, so this Connect sends no second HELO; the count of 3 commands
    // proves it.
    smtp.Connect();
    smtp.Disconnect();
    EXPECT_FALSE(smtp.Connected());
    EXPECT_EQ(server.Commands().size(), 3u);
}

// A QUIT in the middle of the text would only be more text to the server.
TEST(SmtpText, FailureDuringTheTextClosesWithoutQuit) {
    OwnTempFolder temp;
    // Every command up to DATA is answered and then the server stays silent, so the send can only
    // end through the throwing progress handler.
    ScriptedServer server({kHello, "R", kOk, "R", kOk, "R", kOk, "R", "S:354 Go on\r\n", "W"});
    TmsMessage message;
    message.Sender.setAddress("sender@example.com");
    message.Recipients.AddAddress("one@example.com", "");
    TmsSMTP smtp;
    smtp.Server = server.Address();
    smtp.setTimeOut(5);
    smtp.MailMessage = &message;
    // A std::runtime_error matches none of Outcome's specific kinds and lands in its "other:"
    // branch.
    smtp.OnProgress = [](TagSocket&, int, int) { throw std::runtime_error("stopped"); };
    std::vector<std::string> sent;
    smtp.OnLineSent = [&](TagSocket&, const std::string& line) { sent.push_back(line); };
    EXPECT_EQ(Outcome([&] { smtp.Send(); }), "other: stopped");
    EXPECT_FALSE(smtp.Connected());
    // DATA is the last line sent: no QUIT goes out once the text has begun.
    EXPECT_EQ(sent.back(), "DATA");
    EXPECT_EQ(server.Problem(), "");
    EXPECT_TRUE(temp.Empty());
}

} // namespace
} // namespace obnovnik
