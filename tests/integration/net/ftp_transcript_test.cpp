/*
 * Checks TagFTP's exact command traffic against a ScriptedServer that follows a fixed script, one
 * table row per scenario. Each row gives the script, an action on the client, whether to log in
 * first, the commands the server must receive and the expected outcome. Exchange runs the action
 * and sorts the result by exception type. It then checks that the time-out counter stopped, that
 * the received commands match and that the server reports no problem. Scripts and command lists
 * are concatenated from shared pieces. Standalone tests cover proxy address checks, a missing
 * upload file and how an upload's data connection ends.
 */
#include "counting_probe.h"
#include "net/agftp.h"
#include "scripted_server.h"
#include "unit/temp_dir.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace obnovnik {
namespace {

using Script = std::vector<std::string>;
using Commands = std::vector<std::string>;

// Script and Commands are the same type, so this one operator joins both scripts and command
// lists.
Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Its two "R" entries line up with the two commands in kLoginCommands.
const Script kLogin = {"S:220 ready\r\n", "R", "S:331 password please\r\n", "R", "S:230 in\r\n"};
const Commands kLoginCommands = {"USER kupec", "PASS geslo"};
// Ends on an "R" for the transfer command, so whatever is appended next is the server's answer to
// RETR or STOR.
const Script kDataSetup = {"R", "S:200 type set\r\n", "R", "S:200 port ok\r\n", "R"};

// Local: any other failure, whose message contains the case's message.
enum class Outcome { Ok, Server, Socket, TimedOut, Canceled, Local };

struct TranscriptCase {
    const char* name;
    Script script;
    // What the client does; Login already ran unless the action logs in itself.
    std::function<void(TagFTP&, const TempDir&)> action;
    // When true, Exchange runs Login before the action.
    bool loginFirst;
    Commands commands; // exactly what the server must receive; "PORT" lines by prefix
    Outcome outcome;
    const char* message;
};

void PrintTo(const TranscriptCase& c, std::ostream* out) {
    *out << c.name;
}

void Login(TagFTP& ftp, const TempDir&) {
    ftp.Login();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class FtpTranscriptTest : public testing::TestWithParam<TranscriptCase> {};

TEST_P(FtpTranscriptTest, Exchange) {
    const auto& c = GetParam();
    ScriptedServer server(c.script);
    TempDir dir;
    // The probe exposes whether the time-out counter still runs once the action has finished.
    CountingProbe<TagFTP> ftp;
    ftp.Server = server.Address();
    ftp.UserName = "kupec";
    ftp.Password = "geslo";
    // A short time-out lets the case where no data connection arrives end quickly.
    ftp.setTimeOut(1);
    const auto run = [&] {
        if (c.loginFirst) {
            ftp.Login();
        }
        c.action(ftp, dir);
    };
    // Server and Socket compare the whole message, Local only needs it as a substring, and
    // TimedOut and Canceled check only the exception type.
    switch (c.outcome) {
    case Outcome::Ok:
        EXPECT_NO_THROW(run());
        break;
    case Outcome::Server:
        try {
            run();
            ADD_FAILURE() << "no server error";
        } catch (const EServerError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        break;
    case Outcome::Socket:
        try {
            run();
            ADD_FAILURE() << "no socket error";
        } catch (const ESocketError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        break;
    case Outcome::TimedOut:
        EXPECT_THROW(run(), ETimedOutError);
        break;
    case Outcome::Canceled:
        EXPECT_THROW(run(), ECanceledError);
        break;
    case Outcome::Local:
        try {
            run();
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        break;
    }
    // Checked for every case, including the ones that threw.
    EXPECT_FALSE(ftp.Counting());
    ftp.Close();
    auto received = server.Commands();
    for (auto& line : received) {
        // The PORT argument carries the client's own data port, so only its prefix is kept. For
        // example, "PORT 127,0,0,1,195,80" becomes "PORT".
        if (line.rfind("PORT 127,0,0,1,", 0) == 0) {
            line = "PORT";
        }
    }
    EXPECT_EQ(received, c.commands);
    EXPECT_EQ(server.Problem(), "");
}

// The scripted server becomes the proxy and Server becomes the target host, which is never
// contacted directly. Whether Login succeeds or throws, Server must still hold the target
// afterwards.
void ProxyUser(TagFTP& ftp, const TempDir&) {
    ftp.setProxy(ftp.Server);
    ftp.Server = "ftp.example.com:2121";
    ftp.UseProxy = true;
    try {
        ftp.Login();
    } catch (...) {
        EXPECT_EQ(ftp.Server, "ftp.example.com:2121");
        throw;
    }
    EXPECT_EQ(ftp.Server, "ftp.example.com:2121");
}

// Only the proxy type differs, which turns the login into OPEN host followed by a plain USER.
void ProxyOpen(TagFTP& ftp, const TempDir& dir) {
    ftp.ProxyType = TFTPProxyType::fpProxyOpen;
    ProxyUser(ftp, dir);
}

void Download(TagFTP& ftp, const TempDir& dir) {
    ftp.Download("big.zip", dir / "big.zip");
    const std::string body = ReadFile(dir / "big.zip");
    // 5000 matches the "D:5000" step of the script.
    ASSERT_EQ(body.size(), 5000u);
    EXPECT_EQ(body.substr(0, 3), "abc");
}

void DownloadEmpty(TagFTP& ftp, const TempDir& dir) {
    // The file holds old content first, so an empty download must truncate it rather than leave
    // the old bytes.
    std::ofstream(dir / "empty.zip") << "old content";
    ftp.Download("empty.zip", dir / "empty.zip");
    EXPECT_EQ(ReadFile(dir / "empty.zip"), "");
}

void UploadEmpty(TagFTP& ftp, const TempDir& dir) {
    // Creates a zero-length file to upload.
    std::ofstream(dir / "empty.bak").close();
    ftp.Upload(dir / "empty.bak", "empty.bak");
}

const Script kRetrData = {"S:150 opening\r\n"};

using Action = std::function<void(TagFTP&, const TempDir&)>;

// A transfer that fails on our side leaves the server's closing reply unread: the session
// must end there, so that no later command takes that reply for its own.
Action EndsTheSession(Action transfer) {
    // On failure it checks that the session ended, that the next command fails with
    // kErrNotConnected, and that Logout does not throw. It then rethrows, so Exchange still checks
    // the original message.
    return [transfer](TagFTP& ftp, const TempDir& dir) {
        try {
            transfer(ftp, dir);
        } catch (...) {
            EXPECT_FALSE(ftp.Connected());
            try {
                ftp.ChangeDir("next");
                ADD_FAILURE() << "a command went on after the failed transfer";
            } catch (const ESocketError& e) {
                EXPECT_EQ(e.Code(), kErrNotConnected);
            }
            EXPECT_NO_THROW(ftp.Logout());
            throw;
        }
    };
}

void FailingProgressHandler(TagFTP& ftp, const TempDir& dir) {
    // A 1000-byte buffer splits the 5000-byte body into several pieces, so the handler throws once
    // bytes have arrived.
    ftp.TrasferBufferSize = 1000;
    ftp.OnTransferProgress = [](TagSocket&, int, int done) {
        if (done > 0) {
            throw Exception("progress display failed");
        }
    };
    ftp.Download("big.zip", dir / "big.zip");
}

// One complete RETR exchange shared by Download, ProgressHandlerFails and DiskFull, which all
// expect kRetrCommands.
const Script kRetrDone = kLogin + kDataSetup + kRetrData + Script{"D:5000", "S:226 done\r\n", "W"};
const Commands kRetrCommands = kLoginCommands + Commands{"TYPE I", "PORT", "RETR big.zip"};

INSTANTIATE_TEST_SUITE_P(
    Ftp, FtpTranscriptTest,
    testing::Values(
        TranscriptCase{"Greeting120",
                       {"S:120 ready in 5 minutes\r\n", "W"},
                       Login,
                       false,
                       {},
                       Outcome::Server,
                       "120 ready in 5 minutes"},
        TranscriptCase{"MultiLineGreeting",
                       {"S:220-Welcome\r\n220-to the site\r\n220 ready\r\n", "R",
                        "S:331 password\r\n", "R", "S:230 in\r\n", "W"},
                       Login,
                       false,
                       kLoginCommands,
                       Outcome::Ok,
                       ""},
        TranscriptCase{"User230StillSendsPass",
                       {"S:220 ready\r\n", "R", "S:230 no password needed\r\n", "R",
                        "S:202 superfluous\r\n", "W"},
                       Login,
                       false,
                       kLoginCommands,
                       Outcome::Ok,
                       ""},
        TranscriptCase{
            "WrongPassword",
            {"S:220 ready\r\n", "R", "S:331 password\r\n", "R", "S:530 Login incorrect.\r\n", "W"},
            Login,
            false,
            kLoginCommands,
            Outcome::Server,
            "530 Login incorrect."},
        TranscriptCase{"UserRefused",
                       {"S:220 ready\r\n", "R", "S:421 too many\r\n", "W"},
                       Login,
                       false,
                       {"USER kupec"},
                       Outcome::Server,
                       "421 too many"},
        TranscriptCase{"ProxyUserAtHost",
                       kLogin + Script{"W"},
                       ProxyUser,
                       false,
                       {"USER kupec@ftp.example.com:2121", "PASS geslo"},
                       Outcome::Ok,
                       ""},
        TranscriptCase{"ProxyOpen",
                       {"S:220 proxy\r\n", "R", "S:220 connected\r\n", "R", "S:331 pw\r\n", "R",
                        "S:230 in\r\n", "W"},
                       ProxyOpen,
                       false,
                       {"OPEN ftp.example.com:2121", "USER kupec", "PASS geslo"},
                       Outcome::Ok,
                       ""},
        TranscriptCase{"ProxyOpenRefused",
                       {"S:220 proxy\r\n", "R", "S:530 unknown host\r\n", "W"},
                       ProxyOpen,
                       false,
                       {"OPEN ftp.example.com:2121"},
                       Outcome::Server,
                       "530 unknown host"},
        TranscriptCase{"Download", kRetrDone, Download, true, kRetrCommands, Outcome::Ok, ""},
        TranscriptCase{"ProgressHandlerFails", kRetrDone, EndsTheSession(FailingProgressHandler),
                       true, kRetrCommands, Outcome::Local, "progress display failed"},
        TranscriptCase{"DiskFull", kRetrDone, EndsTheSession([](TagFTP& ftp, const TempDir&) {
                           // Every write to /dev/full fails with no space left, so the failure is
                           // local and comes after data starts to arrive.
                           ftp.Download("big.zip", "/dev/full");
                       }),
                       true, kRetrCommands, Outcome::Local,
                       "Cannot write file \"/dev/full\". No space left on device"},
        // Another host that finds the announced port first is turned away; the server's own
        // connection still comes in.
        TranscriptCase{"DataFromAnotherHost",
                       kLogin + kDataSetup + kRetrData +
                           Script{"I", "D:5000", "S:226 done\r\n", "W"},
                       Download, true, kRetrCommands, Outcome::Ok, ""},
        TranscriptCase{
            "DownloadEmpty", kLogin + kDataSetup + kRetrData + Script{"D:0", "S:226 done\r\n", "W"},
            DownloadEmpty, true, kLoginCommands + Commands{"TYPE I", "PORT", "RETR empty.zip"},
            Outcome::Ok, ""},
        TranscriptCase{"DownloadMissing",
                       kLogin + kDataSetup + Script{"S:550 No such file.\r\n", "W"}, Download, true,
                       kLoginCommands + Commands{"TYPE I", "PORT", "RETR big.zip"}, Outcome::Server,
                       "550 No such file."},
        TranscriptCase{"TransferAborted",
                       kLogin + kDataSetup + kRetrData +
                           Script{"D:10", "S:426 Connection closed; transfer aborted.\r\n", "W"},
                       [](TagFTP& ftp, const TempDir& dir) { ftp.Download("x", dir / "x"); }, true,
                       kLoginCommands + Commands{"TYPE I", "PORT", "RETR x"}, Outcome::Server,
                       "426 Connection closed; transfer aborted."},
        TranscriptCase{"DataPortNeverConnected", kLogin + kDataSetup + kRetrData + Script{"W"},
                       [](TagFTP& ftp, const TempDir& dir) { ftp.Download("x", dir / "x"); }, true,
                       kLoginCommands + Commands{"TYPE I", "PORT", "RETR x"}, Outcome::TimedOut,
                       ""},
        TranscriptCase{"CancelWhileWaitingForData", kLogin + kDataSetup + kRetrData + Script{"W"},
                       [](TagFTP& ftp, const TempDir& dir) {
                           // A 30 time-out keeps the 100 ms cancel well ahead of any expiry, so
                           // the outcome is Canceled and not TimedOut. The Qt timer can only fire
                           // if Download processes events while it waits.
                           ftp.setTimeOut(30);
                           QTimer::singleShot(100, [&ftp] { ftp.Cancel(); });
                           ftp.Download("x", dir / "x");
                       },
                       true, kLoginCommands + Commands{"TYPE I", "PORT", "RETR x"},
                       Outcome::Canceled, ""},
        TranscriptCase{
            "PortRefused",
            kLogin + Script{"R", "S:200 type set\r\n", "R", "S:500 Illegal PORT command.\r\n", "W"},
            [](TagFTP& ftp, const TempDir& dir) { ftp.Download("x", dir / "x"); }, true,
            kLoginCommands + Commands{"TYPE I", "PORT"}, Outcome::Server,
            "500 Illegal PORT command."},
        TranscriptCase{
            "UploadEmpty", kLogin + kDataSetup + kRetrData + Script{"U", "S:226 stored\r\n", "W"},
            UploadEmpty, true, kLoginCommands + Commands{"TYPE I", "PORT", "STOR empty.bak"},
            Outcome::Ok, ""},
        TranscriptCase{
            "UploadFolder", kLogin + Script{"W"},
            [](TagFTP& ftp, const TempDir& dir) { ftp.Upload(dir.path().string(), "backup.bak"); },
            true, kLoginCommands, Outcome::Local, "Is a directory"},
        TranscriptCase{"AsciiType", kLogin + Script{"R", "S:504 no ascii here\r\n", "W"},
                       [](TagFTP& ftp, const TempDir& dir) {
                           // A 504 to TYPE A ends the download before any PORT is sent.
                           ftp.TransferType = TTransferType::ftASCII;
                           ftp.Download("x", dir / "x");
                       },
                       true, kLoginCommands + Commands{"TYPE A"}, Outcome::Server,
                       "504 no ascii here"},
        TranscriptCase{"ChangeDir", kLogin + Script{"R", "S:250 ok\r\n", "W"},
                       [](TagFTP& ftp, const TempDir&) { ftp.ChangeDir("upgrade"); }, true,
                       kLoginCommands + Commands{"CWD upgrade"}, Outcome::Ok, ""},
        TranscriptCase{"LineBreakInName", kLogin + Script{"W"},
                       [](TagFTP& ftp, const TempDir&) { ftp.ChangeDir("a\r\nDELE b"); }, true,
                       kLoginCommands, Outcome::Socket,
                       "A command line must not contain a line break"},
        TranscriptCase{"QuitRefused", kLogin + Script{"R", "S:421 not now\r\n", "W"},
                       [](TagFTP& ftp, const TempDir&) {
                           try {
                               // A refused QUIT must leave the connection open.
                               ftp.Logout();
                           } catch (...) {
                               EXPECT_TRUE(ftp.Connected());
                               throw;
                           }
                       },
                       true, kLoginCommands + Commands{"QUIT"}, Outcome::Server, "421 not now"},
        TranscriptCase{"Logout", kLogin + Script{"R", "S:221 bye\r\n", "W"},
                       [](TagFTP& ftp, const TempDir&) {
                           ftp.Logout();
                           // An accepted QUIT must close the connection.
                           EXPECT_FALSE(ftp.Connected());
                       },
                       true, kLoginCommands + Commands{"QUIT"}, Outcome::Ok, ""},
        TranscriptCase{"LoginWhenConnectedDoesNothing", kLogin + Script{"W"},
                       [](TagFTP& ftp, const TempDir&) {
                           // While already connected, Login ignores the changed Server: no new
                           // connection is made and no commands are sent.
                           ftp.Server = "127.0.0.1:1";
                           ftp.Login();
                       },
                       true, kLoginCommands, Outcome::Ok, ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FtpTest, ProxyNeedsAPort) {
    TagFTP ftp;
    // A rejected address must leave the earlier proxy in place, and an empty string clears it.
    ftp.setProxy("proxy:2121");
    try {
        ftp.setProxy("proxy");
        FAIL() << "accepted";
    } catch (const ESocketError& e) {
        EXPECT_STREQ(e.what(), "Proxy port is required");
    }
    EXPECT_EQ(ftp.Proxy(), "proxy:2121");
    ftp.setProxy("");
    EXPECT_EQ(ftp.Proxy(), "");
}

TEST(FtpTest, UploadOfAMissingFileSendsNothing) {
    ScriptedServer server(kLogin + Script{"W"});
    TempDir dir;
    TagFTP ftp;
    ftp.Server = server.Address();
    ftp.UserName = "kupec";
    ftp.Password = "geslo";
    ftp.Login();
    try {
        // The error names the missing file, and the server receives only the login commands, so
        // the local file is checked before any command goes out.
        ftp.Upload(dir / "missing.bak", "missing.bak");
        FAIL() << "uploaded";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("missing.bak"), std::string::npos) << e.what();
    }
    ftp.Close();
    EXPECT_EQ(server.Commands(), kLoginCommands);
}

// A plain close of the data connection is how the server learns that an upload is complete, so
// an upload cut short on our side must end with a reset.
TEST(FtpUploadEnd, OnlyACompleteUploadClosesTheDataConnection) {
    // "complete" uploads the whole file, while "cut short" throws from the progress handler.
    const struct {
        const char* name;
        bool fails;
        const char* end;
    } cases[] = {{"complete", false, "closed"}, {"cut short", true, "reset"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(kLogin + kDataSetup + kRetrData +
                              Script{"U", "S:226 stored\r\n", "W"});
        TempDir dir;
        // 1 MiB of data, so the upload is still running when the first progress event arrives.
        std::ofstream(dir / "Vantor.bak", std::ios::binary) << std::string(1 << 20, 'k');
        TagFTP ftp;
        ftp.Server = server.Address();
        ftp.UserName = "kupec";
        ftp.Password = "geslo";
        ftp.setTimeOut(5);
        if (c.fails) {
            // Throws at the first bytes sent, leaving the upload incomplete.
            ftp.OnTransferProgress = [](TagSocket&, int, int done) {
                if (done > 0) {
                    throw Exception("progress display failed");
                }
            };
        }
        ftp.Login();
        if (c.fails) {
            EXPECT_THROW(ftp.Upload(dir / "Vantor.bak", "Vantor.bak"), Exception);
        } else {
            EXPECT_NO_THROW(ftp.Upload(dir / "Vantor.bak", "Vantor.bak"));
        }
        ftp.Close();
        // A complete upload must end with a plain close, and one cut short must end with a reset.
        EXPECT_EQ(server.UploadEnd(), c.end);
        EXPECT_EQ(server.Problem(), "");
    }
}

} // namespace
} // namespace obnovnik
