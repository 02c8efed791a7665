/*
 * Drives the TMain window inside the test process to send a backup to support, by mail or by FTP.
 * It uses a maker-site fixture that provides SMTP and FTP servers and the folders they store into.
 * Each test starts TMain with settings that point at the fixture and presses the send button
 * through Send. It then checks the window's log mLog, the files the servers stored and, for FTP,
 * the commands the client sent. A button press runs a backup first, whose three log lines are
 * kBackup, and Sent puts them in front of the expected sending lines. Dial-up cases plug a
 * FakeRasPlatform into agRas to script dialling and hang-ups.
 */
#include "backup_site.h"

#include "app/progress_text.h"
#include "app/support_account.h"
#include "fixtures/makersite_fixture.h"
#include "mail_reading.h"
#include "unit/net/ras_fake.h"

#include <sys/socket.h>

#include <netinet/in.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace obnovnik::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Item indexes of rgPodporaPosiljanje, passed to Send as `way`.
constexpr int kFtp = 0;
constexpr int kMail = 1;
constexpr const char* kSupport = "podpora@kestrom.test";
constexpr const char* kUser = "skrbnik@kovina.test";

// Reads the whole file in binary mode; a missing file gives an empty string.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lower-case hex, high nibble first; for example, the bytes 0x0a and 0xff give "0aff". This is the
// form in which the parsed message lines carry a part's bytes.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// A loopback port with nobody behind it: bound, then given up.
uint16_t ClosedPort() {
    // Binding to port 0 lets the system pick a free port, and getsockname reads which one. Closing
    // the socket then leaves that port with no listener, so a connection to it is expected to
    // fail.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The log of the good backup that each button press runs before sending.
const Lines kBackup = {"Začetek: Shranjevanje varnostne kopije", "Podatki: OK 'Vantor'",
                       "Konec: Shranjevanje varnostne kopije"};

// A site whose support endpoints are the maker's servers stand-in.
class SupportSending : public BackupTest {
protected:
    void Start(TMain& main, const std::string& smtp = {}) const {
        // An empty smtp keeps the fixture's SMTP server. The FTP test expects FtpHost to be the
        // bare address, without the text after it.
        Settings("\"FTPServer\"=\"" + site_.FtpAddress() + " (podpora)\"\n\"SMTP\"=\"" +
                 (smtp.empty() ? site_.SmtpAddress() : smtp) + "\"\n\"MailTo\"=\"" + kSupport +
                 "\"\n\"MailFrom\"=\"" + kUser + "\"\n");
        // BackupTest::Start clears the log, so mLog holds only what the later send writes.
        BackupTest::Start(main);
    }
    // Presses the button with the boxes as a user left them; they come back so.
    void Send(TMain& main, int way, bool programs = true, bool data = false) const {
        main.rgPodporaPosiljanje.setItemIndex(way);
        main.cbShraniPrograme.setChecked(programs);
        main.cbShraniPodatke.setChecked(data);
        // An ASSERT inside this void helper returns only from the helper; the calling test goes on
        // to its own checks.
        ASSERT_TRUE(main.UserClicked("bPosljiPodatke"));
        EXPECT_EQ(main.cbShraniPrograme.Checked(), programs);
        EXPECT_EQ(main.cbShraniPodatke.Checked(), data);
    }
    std::string DataFile(const TMain& main) const {
        // The data archive's path, built from the backup folder and DateStamp. The mail test reads
        // it as the attachment, and the FTP test compares it with the upload.
        return Folder("backup") + "/PP" + main.DateStamp + "Podatki.ZIP";
    }
    Lines Sent(const Lines& sending) const {
        Lines lines = kBackup;
        lines.insert(lines.end(), sending.begin(), sending.end());
        return lines;
    }

    MakerSiteFixture site_;
};

TEST_F(SupportSending, TheSupportAccountIsTheOneTheMakersServerKnows) {
    // The built-in account must match the one the fixture's FTP server accepts.
    EXPECT_EQ(SupportUserName(), MakerSiteFixture::kSupportUser);
    EXPECT_EQ(SupportPassword(), MakerSiteFixture::kSupportPassword);
}

TEST_F(SupportSending, ByMailTheDatabaseBackupGoesToTheSupportMailbox) {
    TMain main;
    Start(main);
    Lines status;
    main.Controls().AddListener([&](TControl& control, TChange) {
        // Keeps only the status captions of the transfer, so the last one is the final progress
        // text.
        if (&control == &main.lStatus && main.lStatus.Caption().starts_with("Prenos podatkov")) {
            status.push_back(main.lStatus.Caption());
        }
    });
    Send(main, kMail, true, false);

    EXPECT_EQ(main.mLog.Lines(), Sent({"Začetek: Pošiljanje podatkov (e-mail)",
                                       "Konec: Pošiljanje podatkov (Podatki poslani)"}));
    // The database alone, in the backup folder.
    EXPECT_FALSE(fs::exists(Folder("backup") + "/PP" + main.DateStamp + "Programi.ZIP"));
    const std::string zip = ReadBytes(DataFile(main));
    ASSERT_FALSE(zip.empty());
    // The envelope lists the sender, then the recipient.
    EXPECT_EQ(FileLines(site_.Mail() / "1.env"), (Lines{kUser, kSupport}));
    const Lines parsed = ParsedMessage(site_.Mail() / "1.eml");
    // The subject is the company name and InstallationId, which this site sets to SN-4711.
    const std::string subject = "Kovina d.o.o., " + main.InstallationId;
    EXPECT_EQ(parsed,
              (Lines{"defects 0", std::string("header From: ") + kUser,
                     std::string("header To: ") + kSupport, "header Subject: " + subject,
                     "part application/zip||PP" + main.DateStamp + "Podatki.ZIP|" + Hex(zip)}));
    EXPECT_EQ(main.InstallationId, "SN-4711");
    ASSERT_FALSE(status.empty());
    // The client's last event is (0, 0): the line ends there.
    EXPECT_EQ(status.back(), MailProgressText(QLocale::system(), 0, 0));
    // A second message would mean the mail went out twice.
    EXPECT_FALSE(fs::exists(site_.Mail() / "2.eml"));
}

TEST_F(SupportSending, ByFtpTheBackupIsUploadedUnderTheUsersLettersAndTheDate) {
    TMain main;
    Start(main);
    Lines sent;
    // OnLineSent sees each command the FTP client sends, in order.
    main.agFTP.OnLineSent = [&](TagSocket&, const std::string& line) { sent.push_back(line); };
    Send(main, kFtp, false, false);

    EXPECT_EQ(main.mLog.Lines(), Sent({"Začetek: Pošiljanje podatkov (FTP)",
                                       "Konec: Pošiljanje podatkov (Podatki poslani)"}));
    // The upload name is "PP", then the company name "Kovina d.o.o." without its dots and space,
    // then DateStamp and ".zip".
    const std::string name = "PPKovinadoo" + main.DateStamp + ".zip";
    EXPECT_EQ(ReadBytes(site_.Uploads() / name), ReadBytes(DataFile(main)));
    // Exactly one file was uploaded.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(site_.Uploads()), {}).size(), 1u);
    EXPECT_EQ(main.FtpHost, site_.FtpAddress());
    const Lines expected = {std::string("USER ") + MakerSiteFixture::kSupportUser,
                            std::string("PASS ") + MakerSiteFixture::kSupportPassword,
                            "CWD \\Upload\\Baze\\"};
    // Only the first three commands are fixed; STOR may come anywhere after them.
    ASSERT_GE(sent.size(), expected.size());
    EXPECT_EQ(Lines(sent.begin(), sent.begin() + 3), expected);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "STOR " + name), sent.end());
}

TEST_F(SupportSending, WithoutTheDataFileNothingIsSent) {
    struct Case {
        // A pointer to a member function lets one loop call both senders directly, without the
        // backup a button press would run.
        bool (TMain::*send)();
        const char* start;
    };
    for (const Case& c : {Case{&TMain::DoSendMail, "Začetek: Pošiljanje podatkov (e-mail)"},
                          Case{&TMain::DoSendFTP, "Začetek: Pošiljanje podatkov (FTP)"}}) {
        TMain main;
        Start(main);
        // fs::remove on a missing file just returns false, so the data file is absent in either
        // case.
        fs::remove(DataFile(main));
        EXPECT_FALSE((main.*c.send)());
        EXPECT_EQ(main.mLog.Lines(), (Lines{c.start, "Napaka: 'Ni datoteke za prenos podatkov!'",
                                            "Konec: Pošiljanje podatkov (Podatki niso poslani)"}));
    }
    // Both folders stay empty after both cases, so neither sender reached a server.
    EXPECT_TRUE(fs::is_empty(site_.Mail()));
    EXPECT_TRUE(fs::is_empty(site_.Uploads()));
}

// The client's own words come inside "Send (...)": a refused recipient, a server that is down.
TEST_F(SupportSending, AFailedMailIsLoggedAndTheNextAttemptSendsOneCopy) {
    struct Case {
        std::string smtp;
        std::string mailTo;
        std::string error;
    };
    // The first case has the server refuse the recipient; the second points at a port from
    // ClosedPort where nothing listens.
    const Case cases[] = {
        {site_.SmtpAddress(), "nihce@zavrnjeno.test", "Napaka: 'Send (\"550 5.1.1"},
        {"127.0.0.1:" + std::to_string(ClosedPort()), kSupport, "Napaka: 'Send (\"[10061]"},
    };
    // The fixture's mailbox keeps numbering across the loop, so this counter names the file each
    // retry should have stored.
    int delivered = 0;
    for (const Case& c : cases) {
        TMain main;
        Start(main, c.smtp);
        main.fMailTo.setText(c.mailTo);
        Send(main, kMail);
        Lines lines = main.mLog.Lines();
        // Three sending lines follow the backup: start, the error and end.
        ASSERT_EQ(lines.size(), kBackup.size() + 3);
        EXPECT_EQ(lines[kBackup.size()], "Začetek: Pošiljanje podatkov (e-mail)");
        EXPECT_TRUE(lines[kBackup.size() + 1].starts_with(c.error)) << lines[kBackup.size() + 1];
        EXPECT_EQ(lines.back(), "Konec: Pošiljanje podatkov (Podatki niso poslani)");

        // The same window tries again, now through the working server to the support.
        main.fSMTP.setText(site_.SmtpAddress());
        main.fMailTo.setText(kSupport);
        // Clearing the log and calling DoSendMail directly retries without a new backup, reusing
        // the archive the failed attempt sent.
        main.mLog.Clear();
        EXPECT_TRUE(main.DoSendMail());
        EXPECT_EQ(main.mLog.Lines(), (Lines{"Začetek: Pošiljanje podatkov (e-mail)",
                                            "Konec: Pošiljanje podatkov (Podatki poslani)"}));
        ++delivered;
        const fs::path stored = site_.Mail() / std::to_string(delivered);
        EXPECT_EQ(FileLines(stored.string() + ".env"), (Lines{kUser, kSupport}));
        const Lines parsed = ParsedMessage(stored.string() + ".eml");
        // One attachment part shows the failed attempt left nothing behind that went out again
        // with the retry.
        EXPECT_EQ(std::count_if(parsed.begin(), parsed.end(),
                                [](const std::string& l) { return l.starts_with("part "); }),
                  1);
        EXPECT_NE(std::find(parsed.begin(), parsed.end(), std::string("header To: ") + kSupport),
                  parsed.end());
    }
}

TEST_F(SupportSending, AnFtpFailureIsTheClientsOwnMessage) {
    TMain main;
    Start(main);
    // Points the FTP client at a port with no listener.
    main.fFTPStrezniki.setText("127.0.0.1:" + std::to_string(ClosedPort()));
    Send(main, kFtp, true, true);
    const Lines lines = main.mLog.Lines();
    ASSERT_EQ(lines.size(), kBackup.size() + 3);
    // The client's error text is logged as it comes, inside quotes.
    EXPECT_EQ(lines[kBackup.size() + 1], "Napaka: '[10061] Connection refused'");
    EXPECT_EQ(lines.back(), "Konec: Pošiljanje podatkov (Podatki niso poslani)");
}

TEST_F(SupportSending, AFailedBackupSendsNothing) {
    TMain main;
    Start(main);
    // A backup folder that does not exist makes the backup fail.
    main.fPotZaBackup.setText(Folder("backup") + "/ni/take/mape");
    Send(main, kMail, false, true);
    const Lines lines = main.mLog.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Začetek: Shranjevanje varnostne kopije");
    // No line of the sending step may appear, and the mailbox must stay empty.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Pošiljanje podatkov"), std::string::npos) << line;
    }
    EXPECT_TRUE(fs::is_empty(site_.Mail()));
}

// A dial-up site: the line is dialled before the mail and let go after it, and each failure
// comes framed in its own words.
TEST_F(SupportSending, ADialUpLineIsDialledAndLetGoAroundTheMail) {
    struct Case {
        const char* what;
        uint32_t dialResult;
        // What the line does once the mail is out.
        std::function<void(FakeRasPlatform&)> afterMail;
        Lines sending;
        std::vector<RasHandle> hangUps;
    };
    // Wraps the fake's error text for result 633, which each case sets in errorTexts below.
    const std::string dialFailed = "Napaka: 'Dial (\"Linija je zasedena.\")'";
    const Case cases[] = {
        {"hung up",
         0,
         [](FakeRasPlatform& fake) {
             // Reports connection 77 as open once the mail is out, so the hang-up targets handle
             // 77.
             fake.connections = {{77, "Ponudnik", "10.0.0.7"}};
         },
         {"Konec: Pošiljanje podatkov (Podatki poslani)"},
         {77}},
        {"dial fails",
         633,
         nullptr,
         {dialFailed, "Konec: Pošiljanje podatkov (Podatki niso poslani)"},
         // The failed dial lets its own half-open line go.
         {77}},
        {"hang-up fails after the mail",
         0,
         [](FakeRasPlatform& fake) { fake.enumConnectionsResult = 633; },
         {"Napaka: 'HangUp (\"Linija je zasedena.\")'",
          "Konec: Pošiljanje podatkov (Podatki poslani)"},
         {}},
    };
    int delivered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fake = std::make_shared<FakeRasPlatform>();
        fake->entries = {"Ponudnik"};
        // The scripted dial goes straight to the connected state with no error.
        fake->dialScript = {{kRasStateConnected, 0}};
        fake->dialResult = c.dialResult;
        fake->errorTexts[633] = "Linija je zasedena.";
        TMain main;
        Start(main);
        main.agRas.setPlatform(fake);
        // Item 1 of fRASConnection is what makes the window dial. The permanent-line test leaves
        // it unset, and nothing is dialled there.
        main.fRASConnection.setItemIndex(1);
        main.fRASService.setText("Ponudnik");
        // afterMail runs from the SMTP client's sent callback, so the fake changes only after the
        // mail is out and before the line is let go.
        main.msSMTP.OnMailSent = [&](TagSocket&) {
            if (c.afterMail) {
                c.afterMail(*fake);
            }
        };
        Send(main, kMail);
        Lines expected = {"Začetek: Pošiljanje podatkov (e-mail)"};
        expected.insert(expected.end(), c.sending.begin(), c.sending.end());
        EXPECT_EQ(main.mLog.Lines(), Sent(expected));
        // Each case dials exactly once, whether or not the dial succeeds.
        EXPECT_EQ(fake->dials.size(), 1u);
        EXPECT_EQ(fake->hangUps, c.hangUps);
        // The mail goes out exactly when the line came up.
        delivered += c.dialResult == 0 ? 1 : 0;
        // While no mail has been delivered, the first check passes on delivered == 0. The second
        // check always rules out an extra message.
        EXPECT_TRUE(fs::exists(site_.Mail() / (std::to_string(delivered) + ".eml")) ||
                    delivered == 0);
        EXPECT_FALSE(fs::exists(site_.Mail() / (std::to_string(delivered + 1) + ".eml")));
    }
}

// A permanent line never dials, whatever the dial-up entry says.
TEST_F(SupportSending, APermanentLineNeverDials) {
    // This fake has no dial script; here that is never reached, because nothing dials.
    auto fake = std::make_shared<FakeRasPlatform>();
    fake->entries = {"Ponudnik"};
    TMain main;
    Start(main);
    main.agRas.setPlatform(fake);
    // The dial-up entry is set, but fRASConnection is left as Start made it.
    main.fRASService.setText("Ponudnik");
    Send(main, kFtp);
    EXPECT_EQ(main.mLog.Lines().back(), "Konec: Pošiljanje podatkov (Podatki poslani)");
    EXPECT_TRUE(fake->dials.empty());
    EXPECT_TRUE(fake->hangUps.empty());
    // An empty enumCapacities shows the fake was never even asked about connections.
    EXPECT_TRUE(fake->enumCapacities.empty());
}

} // namespace
} // namespace obnovnik::testing
