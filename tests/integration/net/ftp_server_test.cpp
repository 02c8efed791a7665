/*
 * Runs TagFTP against a real pyftpdlib server, started from a Python script over a temporary
 * folder. The tests check whole downloads and uploads, progress events, the server's error
 * replies, transfers stopped from the progress event, and logins through two kinds of proxy.
 * PyftpdTest fills the served folder before it starts the server, and the parameterized fixtures
 * derive from it, so each case gets a fresh server. Files are compared byte for byte against the
 * Pattern body. The last test uses no fixture and connects only to refused loopback ports.
 */
#include "net/agftp.h"
#include "scripted_server.h"
#include "server_process.h"
#include "unit/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace obnovnik {

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary ofstream flushes and closes at the end of this statement, so the file is complete
// before anyone reads it.
void WriteFile(const std::string& path, const std::string& body) {
    std::ofstream(path, std::ios::binary) << body;
}

std::string Pattern(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // i * 7 alone repeats every 256 bytes. The i / 251 term shifts the values after each 251
        // bytes, so a block written at the wrong offset differs. For example, i = 251 gives 1758,
        // whose low byte is 222.
        body[i] = static_cast<char>(i * 7 + i / 251);
    }
    return body;
}

// pyftpdlib over a fresh folder with an "upgrade" subfolder holding one archive.
class PyftpdTest : public testing::Test {
protected:
    // The server_ lambda relies on declaration order. root_ and archive_ are declared above
    // server_, so they exist before the lambda creates the upgrade folder and writes the archive.
    // Moving server_ above them would start the server over an unbuilt folder.
    PyftpdTest()
        : archive_(Pattern(300000)), server_([this] {
              std::filesystem::create_directory(root_ / "upgrade");
              WriteFile(root_ / "upgrade/Vantor_947.zip", archive_);
              // The script gets the root folder plus the user and password that
              // UserUploadsAndReadsBack logs in with.
              return PythonScript("ftp_server.py", {root_.path().string(), "podpora", "skrito"});
          }()) {}

    void Anonymous(TagFTP& ftp) {
        ftp.Server = server_.Address();
        ftp.UserName = "anonymous";
        ftp.Password = "kupec@example.com";
    }

    TempDir root_;
    TempDir local_;
    std::string archive_;
    ServerProcess server_;
};

TEST_F(PyftpdTest, AnonymousDownload) {
    TagFTP ftp;
    Anonymous(ftp);
    std::vector<std::string> events;
    int lastTransferred = 0;
    bool percentKnown = false;
    ftp.OnTransferStart = [&](TagSocket&) { events.push_back("start"); };
    ftp.OnTransferEnd = [&](TagSocket&) { events.push_back("end"); };
    ftp.OnTransferProgress = [&](TagSocket&, int perc, int done) {
        percentKnown = percentKnown || (perc != -1 && done != 0);
        lastTransferred = done;
    };
    ftp.Login();
    ftp.ChangeDir("upgrade");
    ftp.Download("Vantor_947.zip", local_ / "Vantor_947.zip");
    EXPECT_EQ(ReadFile(local_ / "Vantor_947.zip"), archive_);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
    EXPECT_EQ(lastTransferred, static_cast<int>(archive_.size()));
    // Every progress event that carries bytes must report a percent of -1 on this download.
    EXPECT_FALSE(percentKnown);
    // A missing file is the server's 550; the connection stays usable.
    try {
        ftp.Download("Vantor_948.zip", local_ / "Vantor_948.zip");
        FAIL() << "downloaded a missing file";
    } catch (const EServerError& e) {
        // The message starts with the three-digit reply code and a space, so only those four
        // characters are compared.
        EXPECT_EQ(std::string(e.what()).substr(0, 4), "550 ");
    }
    // The same session must still download after the 550 reply.
    ftp.Download("Vantor_947.zip", local_ / "again.zip");
    EXPECT_EQ(ReadFile(local_ / "again.zip"), archive_);
    EXPECT_TRUE(ftp.Connected());
    ftp.Logout();
    EXPECT_FALSE(ftp.Connected());
}

// Received bytes gather in blocks before they go to the file: a receive size that does not
// divide the block, or exceeds it, must still leave the whole file.
TEST_F(PyftpdTest, DownloadIsWholeWhateverTheReceiveSize) {
    TagFTP ftp;
    Anonymous(ftp);
    ftp.Login();
    // Against the 300000-byte archive: 1000 divides it exactly (300 reads), 65536 leaves a partial
    // last read of 37856 bytes, and 1 MiB exceeds the whole file.
    for (const uint32_t size : {1000u, 65536u, 1u << 20}) {
        SCOPED_TRACE(size);
        ftp.TrasferBufferSize = size;
        int lastTransferred = 0;
        // The handler is set again on each pass because it captures this pass's lastTransferred by
        // reference.
        ftp.OnTransferProgress = [&](TagSocket&, int, int done) { lastTransferred = done; };
        ftp.Download("upgrade/Vantor_947.zip", local_ / "copy.zip");
        EXPECT_EQ(ReadFile(local_ / "copy.zip"), archive_);
        EXPECT_EQ(lastTransferred, static_cast<int>(archive_.size()));
    }
    ftp.Logout();
}

TEST_F(PyftpdTest, UserUploadsAndReadsBack) {
    TagFTP ftp;
    ftp.Server = server_.Address();
    ftp.UserName = "podpora";
    ftp.Password = "skrito";
    ftp.TrasferBufferSize = 65536;
    const std::string backup = Pattern(1 << 20);
    WriteFile(local_ / "Vantor.bak", backup);
    std::vector<int> percents;
    ftp.OnTransferProgress = [&](TagSocket&, int perc, int) { percents.push_back(perc); };
    ftp.Login();
    ftp.Upload(local_ / "Vantor.bak", "Vantor.bak");
    EXPECT_EQ(percents.back(), 100);
    // 1 MiB over a 65536-byte buffer is 16 blocks, so one progress event per block is expected,
    // ending at 100.
    EXPECT_EQ(percents.size(), 16u);
    ftp.Logout();
    // The server stored the upload in its served root, so the file is read back directly from
    // disk.
    EXPECT_EQ(ReadFile(root_ / "Vantor.bak"), backup);
}

// A transfer ended from the progress event, by a cancel or by a failing handler.
struct ProgressStopCase {
    const char* name;
    std::function<void(TagFTP&)> onFirstBytes;
    const char* message;
};

void PrintTo(const ProgressStopCase& c, std::ostream* out) {
    *out << c.name;
}

// Deriving from PyftpdTest gives each parameter its own served folder and server.
class ProgressStopTest : public PyftpdTest, public testing::WithParamInterface<ProgressStopCase> {};

TEST_P(ProgressStopTest, NextSessionStartsAfresh) {
    TagFTP ftp;
    Anonymous(ftp);
    ftp.OnTransferProgress = [&](TagSocket&, int, int done) {
        if (done > 0) {
            // Fires on every event that carries bytes, so the stop happens once data has begun to
            // arrive.
            GetParam().onFirstBytes(ftp);
        }
    };
    ftp.Login();
    try {
        ftp.Download("upgrade/Vantor_947.zip", local_ / "part.zip");
        FAIL() << "downloaded";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    // A stopped transfer must leave the session disconnected, so the next Login opens a new one.
    EXPECT_FALSE(ftp.Connected());
    // Cleared so the second download is not stopped as well.
    ftp.OnTransferProgress = nullptr;
    ftp.Login();
    ftp.Download("upgrade/Vantor_947.zip", local_ / "whole.zip");
    EXPECT_EQ(ReadFile(local_ / "whole.zip"), archive_);
    ftp.Logout();
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ProgressStopTest,
    testing::Values(ProgressStopCase{"Cancel", [](TagFTP& ftp) { ftp.Cancel(); },
                                     "Operation has been canceled"},
                    ProgressStopCase{"HandlerFails",
                                     [](TagFTP&) { throw Exception("progress display failed"); },
                                     "progress display failed"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PyftpdTest, WrongPasswordIsTheServersReply) {
    TagFTP ftp;
    ftp.Server = server_.Address();
    ftp.UserName = "podpora";
    ftp.Password = "narobe";
    try {
        ftp.Login();
        FAIL() << "logged in";
    } catch (const EServerError& e) {
        EXPECT_EQ(std::string(e.what()).substr(0, 4), "530 ");
    }
    // A failed login leaves the control connection open until the caller logs out.
    EXPECT_TRUE(ftp.Connected());
    ftp.Close();
}

// Both login styles of a proxy in front of pyftpdlib: "USER name@host" through Debian's
// ftp-proxy, "OPEN host" (which ftp-proxy does not know) through the tests' own proxy.
struct ProxyCase {
    const char* name;
    TFTPProxyType type;
    const char* script;
};

void PrintTo(const ProxyCase& c, std::ostream* out) {
    *out << c.name;
}

class ProxyTest : public PyftpdTest, public testing::WithParamInterface<ProxyCase> {
protected:
    TempDir proxyDir_;
    // proxyDir_ is declared first, so it exists before the proxy script is started with its path.
    ServerProcess proxy_{PythonScript(GetParam().script, {proxyDir_.path().string()})};
};

TEST_P(ProxyTest, DownloadThroughTheProxy) {
    TagFTP ftp;
    Anonymous(ftp);
    ftp.UseProxy = true;
    ftp.ProxyType = GetParam().type;
    ftp.setProxy(proxy_.Address());
    ftp.Login();
    // Logging in through the proxy must leave Server holding the real server's address.
    EXPECT_EQ(ftp.Server, server_.Address());
    ftp.ChangeDir("upgrade");
    ftp.Download("Vantor_947.zip", local_ / "Vantor_947.zip");
    EXPECT_EQ(ReadFile(local_ / "Vantor_947.zip"), archive_);
    ftp.Logout();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProxyTest,
    testing::Values(ProxyCase{"UserAtHost", TFTPProxyType::fpUserNoLogon, "ftp_proxy_debian.py"},
                    ProxyCase{"Open", TFTPProxyType::fpProxyOpen, "ftp_proxy.py"}),
    [](const auto& param) { return std::string(param.param.name); });

// A proxy search tries port after port: a closed one must fail at once, not by time-out.
TEST(FtpProxySearchTest, ClosedPortsFailAtOnce) {
    // Five rounds, each with a 60-second time-out: the refusal must surface as the refused socket
    // error, never as a time-out.
    for (int i = 0; i < 5; ++i) {
        TagFTP ftp;
        ftp.setTimeOut(60);
        ftp.Server = "127.0.0.1:" + std::to_string(RefusedPort());
        try {
            ftp.Login();
            FAIL() << "logged in";
        } catch (const ESocketError& e) {
            EXPECT_STREQ(e.what(), "[10061] Connection refused");
        }
        // Logout runs outside the try, so after a refused connect it must complete without
        // throwing.
        ftp.Logout();
    }
}

} // namespace
} // namespace obnovnik
