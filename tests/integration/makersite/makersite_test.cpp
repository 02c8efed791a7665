/*
 * Starts a MakerSiteFixture that serves HTTP, FTP and SMTP on loopback, and talks to it through
 * this program's own TagHTTP, TagFTP and TmsSMTP clients. Before each test, the fixture's
 * constructor writes catalogue files, one archive and one web page into the site's folders. The
 * tests then check the update replies built from the catalogue, the request log, how the web root
 * and the FTP accounts are confined, and the mail stored with its envelope.
 */
#include "fixtures/makersite_fixture.h"
#include "mail/msmessage.h"
#include "mail/mssmtp.h"
#include "net/agftp.h"
#include "net/aghttp.h"
#include "net/netexceptions.h"
#include "unit/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace obnovnik {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first, so a file can be placed at any depth inside the site's
// folders.
void WriteFile(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << body;
}

// std::getline drops only the '\n', so lines that end in CR LF keep their '\r'.
std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The local addresses (hex, as /proc/net/tcp writes them) that listen on `port`.
std::vector<std::string> ListeningAddresses(uint16_t port) {
    std::vector<std::string> found;
    // Reads both the IPv4 and the IPv6 table, so a listener of either family is found.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        for (const std::string& line : ReadLines(table)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            // The first four whitespace-separated fields are the slot, local address:port, remote
            // address:port and state.
            fields >> slot >> local >> remote >> state;
            const size_t colon = local.rfind(':');
            // State "0A" marks a listening socket in these tables. The port is the hex text after
            // the last colon; for example, ":1F90" parses as 8080.
            if (state == "0A" && colon != std::string::npos &&
                std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
                found.push_back(local.substr(0, colon));
            }
        }
    }
    return found;
}

// "Čebelica" in UTF-8, as written to the catalogue, and in Windows-1250, as sent.
constexpr const char* kUtf8Name = "\xC4\x8C"
                                  "ebelica";
// The string is split after the hex escape so that the 'e' which follows is not read as another
// hex digit of that escape.
constexpr const char* kCp1250Name = "\xC8"
                                    "ebelica";

class MakerSite : public testing::Test {
protected:
    // K1 lists two entries in UTF-8 with LF line ends. EMPTY lists none. LOWER.reply holds a
    // complete reply of its own.
    MakerSite() {
        WriteFile(site_.Catalogue() / "K1.txt",
                  std::string(kUtf8Name) + ";Vantor.exe;\\Programi\\;Vantor-517.zip;2024/01/;\n"
                                           "Bazovnik;Bazovnik.exe;\\Programi\\;Bazovnik-90.zip;"
                                           "2024/02/;\n");
        WriteFile(site_.Catalogue() / "EMPTY.txt", "");
        // The "reply of its own" case shows this file is served as it is, keeping its lower-case
        // "ok;", while replies built from a .txt file begin with "OK;".
        WriteFile(site_.Catalogue() / "LOWER.reply", "ok;\r\nx;y;z;w-1.zip;2024/03/;\r\n");
        WriteFile(site_.Archives() / "Programi" / "Vantor-517.zip", archive_);
        WriteFile(site_.WebRoot() / "index.html", "<html>Kestrom</html>");
    }

    // One GET; the status and the body's bytes.
    std::pair<int, std::string> Get(const std::string& target, bool viaProxy = false) {
        // A fresh client is made for each call, so no state is carried from one request to the
        // next.
        TagHTTP http;
        if (viaProxy) {
            // The stand-in as its own proxy: the request line carries the absolute URL.
            http.setProxy(site_.HttpAddress());
            http.setURL("http://update.maker.example" + target);
        } else {
            http.setURL("http://" + site_.HttpAddress() + target);
        }
        const int status = http.Get();
        return {status, http.ResponseBody.str()};
    }

    void Anonymous(TagFTP& ftp) {
        ftp.Server = site_.FtpAddress();
        ftp.UserName = "anonymous";
        ftp.Password = "kupec@example.com";
    }

    void Support(TagFTP& ftp) {
        ftp.Server = site_.FtpAddress();
        ftp.UserName = MakerSiteFixture::kSupportUser;
        ftp.Password = MakerSiteFixture::kSupportPassword;
    }

    TempDir local_;
    // The four ZIP signature bytes need an explicit length. They are followed by 70000 bytes above
    // 0x7F, so any download that is not byte-exact would fail the comparison.
    std::string archive_ = std::string("PK\x03\x04", 4) + std::string(70000, '\xA9');
    MakerSiteFixture site_;
};

TEST_F(MakerSite, ListensOnLoopbackOnlyAndStopsCleanly) {
    // The expected entry is the loopback address written in the table's hex form.
    for (uint16_t port : {site_.HttpPort(), site_.FtpPort(), site_.SmtpPort()}) {
        EXPECT_EQ(ListeningAddresses(port), std::vector<std::string>{"0100007F"}) << port;
    }
    // The test expects Stop() to return 0 once all three servers have shut down.
    EXPECT_EQ(site_.Stop(), 0);
}

TEST_F(MakerSite, UpdateServerAnswersFromTheCatalogueInWindows1250) {
    // The catalogue's UTF-8 lines re-encoded to Windows-1250, with each LF turned into CR LF.
    const std::string list = std::string(kCp1250Name) +
                             ";Vantor.exe;\\Programi\\;Vantor-517.zip;2024/01/;\r\n"
                             "Bazovnik;Bazovnik.exe;\\Programi\\;Bazovnik-90.zip;2024/02/;\r\n";
    const std::string refusal = "Namestitev ni registrirana.";
    struct Case {
        const char* name;
        std::string target;
        bool viaProxy;
        std::string body;
    };
    // An unknown id, a missing id and an id that is a path all get the refusal text, and still
    // with status 200.
    const std::vector<Case> cases = {
        {"known id", "/upgrade/upgrade.asp?S=K1&P=x&SP=V", false, "OK;\r\n" + list},
        {"through a proxy", "/upgrade/upgrade.asp?S=K1&P=x&SP=V", true, "OK;\r\n" + list},
        {"empty list", "/upgrade/upgrade.asp?S=EMPTY&P=x", false, "OK;\r\n"},
        {"reply of its own", "/upgrade/upgrade.asp?S=LOWER", false,
         "ok;\r\nx;y;z;w-1.zip;2024/03/;\r\n"},
        {"unknown id", "/upgrade/upgrade.asp?S=K2&P=x", false, refusal},
        {"no id", "/upgrade/upgrade.asp?P=x", false, refusal},
        // An id is a file name in the catalogue, never a path out of it or back into it.
        {"path as id", "/upgrade/upgrade.asp?S=..%2Fcatalogue%2FK1", false, refusal},
    };
    for (const Case& c : cases) {
        const auto [status, body] = Get(c.target, c.viaProxy);
        EXPECT_EQ(status, 200) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
    }
}

TEST_F(MakerSite, RecordsEachRequestWithItsKeysDecodedFromWindows1250) {
    // The escapes in P and PA are Windows-1250 bytes, and '+' stands for a space. The log is
    // expected to hold them decoded to UTF-8.
    Get("/upgrade/upgrade.asp?S=K1&P=%C8ebelica+d.o.o.&SP=V&SR=STREZNIK&PA=%9Ae%9Aelj");
    Get("/index.html");
    const std::vector<std::string> log = ReadLines(site_.RequestsLog());
    // One log line per request, including the plain file fetch.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find(R"("path": "/upgrade/upgrade.asp")"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find(std::string(R"("keys": [["S", "K1"], ["P", ")") + kUtf8Name +
                          R"( d.o.o."], ["SP", "V"], ["SR", "STREZNIK"], ["PA", ")"
                          "\xC5\xA1"
                          "e"
                          "\xC5\xA1"
                          "elj\"]]"),
              std::string::npos)
        << log[0];
    // A request with no query logs its path as its target and an empty key list.
    EXPECT_NE(log[1].find(R"("path": "/index.html", "target": "/index.html", "keys": [])"),
              std::string::npos)
        << log[1];
}

TEST_F(MakerSite, WebRootServesItsFilesOnly) {
    // A file placed in the catalogue checks that neither "../" nor its percent-encoded form
    // reaches outside the web root.
    WriteFile(site_.Catalogue() / "secret.txt", "not for the web");
    struct Case {
        const char* target;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/index.html", 200, "<html>Kestrom</html>"},
        {"/missing.html", 404, "Not found"},
        {"/", 404, "Not found"},
        {"/../catalogue/secret.txt", 404, "Not found"},
        {"/%2E%2E/catalogue/secret.txt", 404, "Not found"},
    };
    for (const Case& c : cases) {
        const auto [status, body] = Get(c.target);
        EXPECT_EQ(status, c.status) << c.target;
        EXPECT_EQ(body, c.body) << c.target;
    }
}

TEST_F(MakerSite, AnonymousFtpReadsTheArchivesAndWritesNothing) {
    TagFTP ftp;
    Anonymous(ftp);
    ftp.Login();
    ftp.ChangeDir("\\Programi\\");
    ftp.Download("Vantor-517.zip", local_ / "Vantor-517.zip");
    EXPECT_EQ(ReadFile(local_ / "Vantor-517.zip"), archive_);

    WriteFile(local_ / "upload.zip", "data");
    // Anonymous login may read but not write, and the refusal comes back as an EServerError.
    EXPECT_THROW(ftp.Upload(local_ / "upload.zip", "upload.zip"), EServerError);
    // The support folder lies outside the anonymous root.
    EXPECT_THROW(ftp.ChangeDir("\\Upload\\Baze\\"), EServerError);
    ftp.Logout();
    EXPECT_FALSE(fs::exists(site_.Archives() / "Programi" / "upload.zip"));
}

TEST_F(MakerSite, SupportAccountStoresIntoTheUploadFolderOnly) {
    WriteFile(local_ / "PP20240131Podatki.ZIP", archive_);
    TagFTP ftp;
    Support(ftp);
    ftp.Login();
    ftp.ChangeDir("\\Upload\\Baze\\");
    // The upload is stored under the remote name given, not under the local file's name.
    ftp.Upload(local_ / "PP20240131Podatki.ZIP", "PPKupec20240131.zip");
    EXPECT_EQ(ReadFile(site_.Uploads() / "PPKupec20240131.zip"), archive_);

    for (const char* folder : {"\\", "\\Upload\\"}) {
        ftp.ChangeDir(folder);
        EXPECT_THROW(ftp.Upload(local_ / "PP20240131Podatki.ZIP", "elsewhere.zip"), EServerError)
            << folder;
    }
    ftp.Logout();
    EXPECT_FALSE(fs::exists(site_.SupportRoot() / "elsewhere.zip"));
    EXPECT_FALSE(fs::exists(site_.SupportRoot() / "Upload" / "elsewhere.zip"));
}

TEST_F(MakerSite, SupportAccountNeedsItsPassword) {
    TagFTP ftp;
    Support(ftp);
    ftp.Password = "napacno";
    EXPECT_THROW(ftp.Login(), EServerError);
}

TEST_F(MakerSite, MailSinkStoresEachMessageWithItsEnvelope) {
    TmsMessage message;
    message.Sender.setAddress("kupec@example.com");
    message.Recipients.AddAddress("podpora@maker.example", "");
    message.setSubject("Kupec d.o.o., K1");
    message.Body = {"Podatki."};
    TmsSMTP smtp;
    smtp.Server = site_.SmtpAddress();
    smtp.setTimeOut(20);
    smtp.MailMessage = &message;
    smtp.Send();

    // The envelope file holds the sender first, then one recipient per line.
    EXPECT_EQ(ReadLines(site_.Mail() / "1.env"),
              (std::vector<std::string>{"kupec@example.com", "podpora@maker.example"}));
    const std::string mail = ReadFile(site_.Mail() / "1.eml");
    EXPECT_NE(mail.find("Subject: Kupec d.o.o., K1"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Podatki."), std::string::npos) << mail;
}

} // namespace
} // namespace obnovnik
