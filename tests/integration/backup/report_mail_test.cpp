/*
 * Runs the backup program as a separate process against a maker-site fixture whose SMTP server
 * stores each message as a numbered .eml file with a .env envelope beside it. Tests check when the
 * run log is mailed and what the mail holds. Each policy case does one run. The count of stored
 * messages before and after shows whether a mail went out. The parsed message is then compared
 * with the program's printed output.
 */
#include "backup_site.h"

#include "fixtures/makersite_fixture.h"
#include "integration/app/program_runs.h"
#include "mail_reading.h"

#include <unistd.h>

#include <filesystem>

namespace obnovnik::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAdmin = "skrbnik@kovina.test";

// Turns each pair of hex digits into one byte; for example, "4f6b" gives 0x4f and 0x6b. The i + 1
// bound drops an odd trailing digit.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Counts only .eml files, so the .env envelopes beside them are not counted twice.
size_t Messages(const fs::path& folder) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += entry.path().extension() == ".eml" ? 1 : 0;
    }
    return count;
}

class ReportMail : public BackupTest {
protected:
    MakerSiteFixture site_;
};

// The log goes to the address after a run as the policy asks, through the site's SMTP server,
// the subject naming the host, the switch and the outcome; a mail that cannot be sent is logged
// and changes nothing else.
TEST_F(ReportMail, ThePolicyDecidesWhichRunsAreMailed) {
    struct Case {
        const char* policy;
        bool fail;
        bool mailed;
    };
    // In these cases an empty policy mails nothing even after a failure, and "ON-ERROR" behaves
    // like "on-error".
    const Case cases[] = {
        {"always", false, true},  {"always", true, true}, {"on-error", false, false},
        {"on-error", true, true}, {"", true, false},      {"ON-ERROR", true, true},
    };
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.policy) + (c.fail ? " failed" : " good"));
        // Settings is rewritten on each pass, so every case starts from its own policy and not
        // from the previous one.
        Settings(std::string("\"SMTP\"=\"") + site_.SmtpAddress() + "\"\n\"MailFrom\"=\"" + kAdmin +
                 "\"\n\"ReportTo\"=\"" + kAdmin + "\"\n\"ReportPolicy\"=\"" + c.policy + "\"\n" +
                 (c.fail ? "\"AliasName\"=\"NiTakega\"\n" : ""));
        const size_t before = Messages(site_.Mail());
        const auto run = RunProgram(BuildProgram("obnovnik"), {"--headless", "/B"},
                                    QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(run.exitCode, c.fail ? 1 : 0) << run.out << run.err;
        // This is an ASSERT because the lines below read the message numbered before + 1, which
        // must exist.
        ASSERT_EQ(Messages(site_.Mail()), before + (c.mailed ? 1 : 0)) << run.out;
        if (!c.mailed) {
            EXPECT_EQ(run.out.find("Poročilo o izvajanju"), std::string::npos) << run.out;
            continue;
        }
        const std::string number = std::to_string(before + 1);
        // The envelope lists the sender, then the recipient, and both are kAdmin here.
        EXPECT_EQ(FileLines(site_.Mail() / (number + ".env")),
                  (std::vector<std::string>{kAdmin, kAdmin}));
        const auto parsed = ParsedMessage(site_.Mail() / (number + ".eml"));
        // Five lines: the defects count, three headers and the single text part; the subject is at
        // index 3.
        ASSERT_EQ(parsed.size(), 5u) << ::testing::PrintToString(parsed);
        EXPECT_EQ(parsed[0], "defects 0");
        EXPECT_EQ(parsed[3], std::string("header Subject: Obnovnik ") + host +
                                 " /B: " + (c.fail ? "neuspešno" : "uspešno"));
        const std::string prefix = "part text/plain|";
        ASSERT_EQ(parsed[4].rfind(prefix, 0), 0u) << parsed[4];
        // The part's bytes come hex-encoded after the last '|' of the line.
        std::string body = FromHex(parsed[4].substr(parsed[4].rfind('|') + 1));
        // The encoder ends the text with an empty line.
        while (body.ends_with("\r\n\r\n")) {
            // For example, a body ending "OK\r\n\r\n" loses one "\r\n" per pass until it ends in a
            // single line break, like expected below.
            body.resize(body.size() - 2);
        }
        // The log up to the mail, as printed.
        const std::string logged = run.out.substr(0, run.out.find("Obvestilo: Poročilo"));
        std::string expected;
        // Rebuilds the printed log up to the notice, with each '\n' turned into "\r\n", the line
        // end the text takes in the mail.
        for (size_t at = 0; at < logged.size();) {
            const size_t end = logged.find('\n', at);
            expected += logged.substr(at, end - at) + "\r\n";
            at = end + 1;
        }
        EXPECT_EQ(body, expected);
        EXPECT_NE(run.out.find(std::string("Obvestilo: Poročilo o izvajanju je poslano na '") +
                               kAdmin + "'.\n"),
                  std::string::npos)
            << run.out;
    }
}

TEST_F(ReportMail, AMailThatCannotBeSentChangesNeitherOutcomeNorExitCode) {
    // Sending to this address fails. The run still exits 0 with only a warning, and nothing
    // reaches the fixture's mailbox.
    Settings("\"SMTP\"=\"127.0.0.1:1\"\n\"ReportTo\"=\"" + std::string(kAdmin) +
             "\"\n\"ReportPolicy\"=\"always\"\n");
    const auto run = RunProgram(BuildProgram("obnovnik"), {"--headless", "/B"},
                                QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(std::string("Opozorilo: Poročila o izvajanju ni mogoče poslati na '") +
                           kAdmin + "': Send (\""),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Messages(site_.Mail()), 0u);
}

} // namespace
} // namespace obnovnik::testing
