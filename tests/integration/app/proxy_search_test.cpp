// The proxy search against Debian's tinyproxy and ftp-proxy in front of the maker's servers
// stand-in, scripted proxies, and loopback ports known to be closed.

#include "fixtures/makersite_fixture.h"
#include "integration/net/closed_ports.h"
#include "integration/net/http_test_servers.h"
#include "integration/net/scripted_server.h"
#include "integration/net/server_process.h"
#include "unit/app/tmain_harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace obnovnik {
namespace {

using testing::TMainHarness;

constexpr int kHttp = 0;
constexpr int kFtp = 1;
constexpr const char* kIdle = "(Iskanje port-ov na proxy-u)";
constexpr const char* kDone = "Iskanje končano.";
constexpr const char* kNotNumeric = "Oba Port-a in TimeOut parameter morajo biti numerični!";
constexpr const char* kOutOfRange = "Oba Port-a morata biti med 1 in 65535!";
constexpr const char* kUnchanged = "proxy.prej.si:3128";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProxySearch : public ::testing::Test, protected TMainHarness {
protected:
    ProxySearch() {
        main.eProxyHttp.setText(kUnchanged);
        main.eProxyFtp.setText(kUnchanged);
        main.fMailFrom.setText("kupec@example.com");
        dialog.Controls().AddListener([this](TControl& control, TChange change) {
            if (&control == &dialog.lPB && change == TChange::Caption) {
                captions.push_back(dialog.lPB.Caption());
                busyMeanwhile = busyMeanwhile && main.Busy() && !dialog.bIskanjeProxyHttp.Enabled();
            }
        });
        main.agFTP.OnLineSent = [this](TagSocket&, const std::string& line) {
            ftpSent.push_back(line);
        };
    }

    // The user's search: protocol, proxy host, ports and time-out as typed.
    void Search(int protocol, const std::string& host, const std::string& first,
                const std::string& last, const std::string& timeOut = "3") {
        ASSERT_TRUE(dialog.Controls().UserSelected("rgProtokol", protocol));
        ASSERT_TRUE(dialog.Controls().UserEdited("eProxy", host));
        ASSERT_TRUE(dialog.Controls().UserEdited("ePortOd", first));
        ASSERT_TRUE(dialog.Controls().UserEdited("ePortDo", last));
        ASSERT_TRUE(dialog.Controls().UserEdited("eTimeOut", timeOut));
        captions.clear();
        ASSERT_TRUE(dialog.Controls().UserClicked("bIskanjeProxyHttp"));
        EXPECT_FALSE(main.Busy());
        EXPECT_TRUE(dialog.bIskanjeProxyHttp.Enabled());
    }
    void Search(int protocol, const std::string& host, int first, int last) {
        Search(protocol, host, std::to_string(first), std::to_string(last));
    }

    // What the status label showed for each port tried that failed, and for the one found.
    static std::vector<std::string> Tried(int protocol, int first, int last, int found) {
        std::vector<std::string> shown;
        for (int port = first; port <= last; ++port) {
            const std::string n = std::to_string(port);
            if (protocol == kHttp) {
                shown.push_back("HTTP: Odpiram proxy port '" + n + "'...");
                shown.push_back(port == found ? "HTTP: Proxy port '" + n + "' OK"
                                              : "HTTP: Iskanje port-a neuspešno.");
            } else {
                shown.push_back("FTP: Odpiram proxy port: " + n + "...");
                shown.push_back(port == found ? "FTP: Proxy port '" + n + "' OK"
                                              : "FTP: Iskanje port-a neuspešno.");
            }
            if (port == found) {
                break;
            }
        }
        return shown;
    }

    std::vector<std::string> Boxes(MsgIcon icon) const { return boxes->Texts(icon); }

    // Searches from a few closed ports below the proxy's port to two above it: the proxy's port
    // is found and put into its field, and the ports above it are not tried. The first port.
    int SearchUpTo(int protocol, int found, const std::string& host = "127.0.0.1") {
        const int first = ClosedPortsBelow(static_cast<uint16_t>(found), 5);
        EXPECT_LT(first, found) << "no closed port below the proxy's";
        Search(protocol, host, first, found + 2);
        EXPECT_EQ(captions, Tried(protocol, first, found + 2, found));
        EXPECT_TRUE(busyMeanwhile);
        const std::string port = std::to_string(found);
        const std::string kind = protocol == kHttp ? "HTTP" : "FTP";
        EXPECT_EQ(Boxes(MsgIcon::Information),
                  (std::vector<std::string>{kind + ": Proxy na portu '" + port + "'", kDone}));
        EXPECT_EQ(boxes->shown.size(), 2U);
        const bool http = protocol == kHttp;
        EXPECT_EQ((http ? main.eProxyHttp : main.eProxyFtp).Text(), "127.0.0.1:" + port);
        EXPECT_EQ((http ? main.eProxyFtp : main.eProxyHttp).Text(), kUnchanged);
        EXPECT_EQ(http ? main.agHTTP.TimeOut() : main.agFTP.TimeOut(), 3);
        return first;
    }

    TMain main;
    TIskanjeProxyF& dialog = main.IskanjeProxyF;
    std::vector<std::string> captions;
    std::vector<std::string> ftpSent;
    bool busyMeanwhile = true;
};

// A field that is no number, or a port that no connection can use: one error box, nothing tried.
struct BadField {
    const char* name;
    const char* field;
    const char* text;
    const char* box;
};

class BadFields : public ProxySearch, public ::testing::WithParamInterface<BadField> {};

TEST_P(BadFields, OneErrorBoxAndNothingTried) {
    const BadField& c = GetParam();
    main.agHTTP.setTimeOut(77);
    main.agFTP.setTimeOut(77);
    for (int protocol : {kHttp, kFtp}) {
        SCOPED_TRACE(protocol);
        boxes->shown.clear();
        ASSERT_TRUE(dialog.Controls().UserSelected("rgProtokol", protocol));
        ASSERT_TRUE(dialog.Controls().UserEdited("eProxy", "127.0.0.1"));
        ASSERT_TRUE(dialog.Controls().UserEdited(c.field, c.text));
        captions.clear();
        ASSERT_TRUE(dialog.Controls().UserClicked("bIskanjeProxyHttp"));
        EXPECT_EQ(Boxes(MsgIcon::Error), std::vector<std::string>{c.box});
        EXPECT_EQ(boxes->shown.size(), 1U);
        EXPECT_TRUE(captions.empty());
        EXPECT_EQ(dialog.lPB.Caption(), kIdle);
    }
    EXPECT_EQ(main.agHTTP.TimeOut(), 77);
    EXPECT_EQ(main.agFTP.TimeOut(), 77);
    EXPECT_TRUE(ftpSent.empty());
    EXPECT_EQ(main.eProxyHttp.Text(), kUnchanged);
    EXPECT_EQ(main.eProxyFtp.Text(), kUnchanged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFields,
    ::testing::Values(BadField{"FirstEmpty", "ePortOd", "", kNotNumeric},
                      BadField{"FirstLetters", "ePortOd", "osemdeset", kNotNumeric},
                      BadField{"LastTrailingLetter", "ePortDo", "80a", kNotNumeric},
                      BadField{"LastTrailingBlank", "ePortDo", "80 ", kNotNumeric},
                      BadField{"TimeOutDecimal", "eTimeOut", "2.5", kNotNumeric},
                      BadField{"TimeOutEmpty", "eTimeOut", "", kNotNumeric},
                      BadField{"FirstTooLong", "ePortOd", "99999999999", kNotNumeric},
                      BadField{"FirstZero", "ePortOd", "0", kOutOfRange},
                      BadField{"FirstNegative", "ePortOd", "-80", kOutOfRange},
                      BadField{"LastTooHigh", "ePortDo", "65536", kOutOfRange}),
    [](const auto& param) { return std::string(param.param.name); });

// The first port above the last: nothing is tried, only the closing box comes.
TEST_F(ProxySearch, FirstPortAboveTheLastTriesNothing) {
    for (int protocol : {kHttp, kFtp}) {
        SCOPED_TRACE(protocol);
        boxes->shown.clear();
        Search(protocol, "127.0.0.1", 81, 80);
        EXPECT_EQ(Boxes(MsgIcon::Information), std::vector<std::string>{kDone});
        EXPECT_EQ(boxes->shown.size(), 1U);
        EXPECT_TRUE(captions.empty());
        EXPECT_EQ(dialog.lPB.Caption(), kIdle);
    }
    EXPECT_TRUE(ftpSent.empty());
    EXPECT_EQ(main.eProxyHttp.Text(), kUnchanged);
    EXPECT_EQ(main.eProxyFtp.Text(), kUnchanged);
}

// No proxy host, or only closed ports: every port fails, the last failure stays in the label,
// the proxy fields keep their values, and the closing box is the only one.
struct Nothing {
    const char* name;
    int protocol;
    bool host;
};

class NothingFound : public ProxySearch, public ::testing::WithParamInterface<Nothing> {};

TEST_P(NothingFound, EveryPortFails) {
    const Nothing& c = GetParam();
    const int last = RefusedPort();
    const int first = ClosedPortsBelow(static_cast<uint16_t>(last), 3);
    ASSERT_TRUE(RefusedNow(static_cast<uint16_t>(last)));
    ASSERT_LT(first, last);
    main.WebServer = "http://127.0.0.1:" + std::to_string(last) + "/";
    main.fFTPStrezniki.setText("127.0.0.1:" + std::to_string(last));
    Search(c.protocol, c.host ? "127.0.0.1" : "", first, last);
    EXPECT_EQ(captions, Tried(c.protocol, first, last, -1));
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_EQ(Boxes(MsgIcon::Information), std::vector<std::string>{kDone});
    EXPECT_EQ(boxes->shown.size(), 1U);
    EXPECT_EQ(main.eProxyHttp.Text(), kUnchanged);
    EXPECT_EQ(main.eProxyFtp.Text(), kUnchanged);
    EXPECT_FALSE(main.agFTP.Connected());
    EXPECT_TRUE(ftpSent.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NothingFound,
                         ::testing::Values(Nothing{"HttpNoHost", kHttp, false},
                                           Nothing{"FtpNoHost", kFtp, false},
                                           Nothing{"HttpClosedPorts", kHttp, true},
                                           Nothing{"FtpClosedPorts", kFtp, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// tinyproxy behind closed ports: the first port that answers is put into the HTTP proxy field,
// also when what it answers is an error page (the web root does not answer), and the ports above
// it are not tried. A port typed after the host is not the one tried.
struct HttpCase {
    const char* name;
    bool webRootAnswers;
    const char* host;
};

class HttpProxyFound : public ProxySearch, public ::testing::WithParamInterface<HttpCase> {
protected:
    MakerSiteFixture site;
    TinyproxyProcess proxy;
};

TEST_P(HttpProxyFound, BehindClosedPorts) {
    const HttpCase& c = GetParam();
    main.WebServer = c.webRootAnswers ? "http://" + site.HttpAddress() + "/"
                                      : "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/";
    SearchUpTo(kHttp, proxy.Port(), c.host);
    // The web root has no page: the stand-in's 404, or tinyproxy's own error page.
    ASSERT_FALSE(main.agHTTP.ResponseHeaders.empty());
    EXPECT_EQ(main.agHTTP.ResponseHeaders.front().substr(9, 1), c.webRootAnswers ? "4" : "5");
    const std::string requests = ReadAll(site.RequestsLog());
    EXPECT_EQ(requests.find("\"path\": \"/\"") != std::string::npos, c.webRootAnswers) << requests;
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpProxyFound,
                         ::testing::Values(HttpCase{"WebRootAnswers", true, "127.0.0.1"},
                                           HttpCase{"ErrorPage", false, "127.0.0.1"},
                                           HttpCase{"HostWithPort", true, "127.0.0.1:3128"}),
                         [](const auto& param) { return std::string(param.param.name); });

// Debian's ftp-proxy behind closed ports, in front of the maker's FTP server: the anonymous
// login goes through as "USER anonymous@host", the FTP proxy field gets the port, the session
// stays open. A later search over closed ports does not take that session for a login.
TEST_F(ProxySearch, FtpProxyFoundBehindClosedPorts) {
    MakerSiteFixture site;
    TempDir proxyDir;
    ServerProcess proxy(PythonScript("ftp_proxy_debian.py", {proxyDir.path().string()}));
    main.fFTPStrezniki.setText(site.FtpAddress() + " (preskus)");
    const int found = proxy.Port();
    const int first = SearchUpTo(kFtp, found);
    EXPECT_EQ(ftpSent, (std::vector<std::string>{"USER anonymous@" + site.FtpAddress(),
                                                 "PASS kupec@example.com"}));
    EXPECT_TRUE(main.agFTP.Connected());
    EXPECT_TRUE(main.agFTP.UseProxy);
    EXPECT_EQ(main.agFTP.Server, site.FtpAddress());

    boxes->shown.clear();
    ftpSent.clear();
    Search(kFtp, "127.0.0.1", first, found - 1);
    EXPECT_EQ(captions, Tried(kFtp, first, found - 1, -1));
    EXPECT_EQ(Boxes(MsgIcon::Information), std::vector<std::string>{kDone});
    EXPECT_EQ(ftpSent, std::vector<std::string>{"QUIT"});
    EXPECT_FALSE(main.agFTP.Connected());
    EXPECT_EQ(main.eProxyFtp.Text(), "127.0.0.1:" + std::to_string(found));
    // The proxy renames its log aside at each start: it logs in its own folder, and the
    // machine's /dev/null stays the device.
    EXPECT_TRUE(std::filesystem::exists(proxyDir.path() / "ftp-proxy.log"));
    struct stat devNull {};
    EXPECT_TRUE(::stat("/dev/null", &devNull) == 0 && S_ISCHR(devNull.st_mode));
}

// A proxy that refuses the login is no proxy to use; when it also refuses QUIT, the search
// ends with an error box of its own and leaves no session behind.
struct RefusingProxy {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> errors;
    std::vector<std::string> information;
};

class RefusedLogin : public ProxySearch, public ::testing::WithParamInterface<RefusingProxy> {};

TEST_P(RefusedLogin, MovesOnOrEndsTheSearch) {
    const RefusingProxy& c = GetParam();
    ScriptedServer proxy(c.script);
    main.fFTPStrezniki.setText("ftp.kestrom.si (Arnes)");
    const int port = proxy.Port();
    Search(kFtp, "127.0.0.1", port, port);
    std::vector<std::string> errors;
    for (const std::string& error : c.errors) {
        errors.push_back("FTP: Odjava s proxy-a na portu '" + std::to_string(port) + error);
    }
    EXPECT_EQ(Boxes(MsgIcon::Error), errors);
    EXPECT_EQ(Boxes(MsgIcon::Information), c.information);
    EXPECT_EQ(captions, Tried(kFtp, port, port, -1));
    EXPECT_EQ(proxy.Commands(),
              (std::vector<std::string>{"USER anonymous@ftp.kestrom.si", "QUIT"}));
    EXPECT_EQ(proxy.Problem(), "");
    EXPECT_FALSE(main.agFTP.Connected());
    EXPECT_EQ(main.eProxyFtp.Text(), kUnchanged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLogin,
    ::testing::Values(
        RefusingProxy{"QuitAccepted",
                      {"S:220 proxy\r\n", "R", "S:530 Not allowed\r\n", "R", "S:221 Bye\r\n"},
                      {},
                      {kDone}},
        RefusingProxy{"QuitRefused",
                      {"S:220 proxy\r\n", "R", "S:530 Not allowed\r\n", "R", "S:500 No\r\n"},
                      {"' ni uspela ('500 No'). Iskanje je prekinjeno."},
                      {}}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace obnovnik
