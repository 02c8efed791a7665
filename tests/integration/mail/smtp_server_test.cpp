#include "integration/mail/smtp_test_support.h"
#include "integration/net/server_process.h"
#include "mail/msmessage.h"
#include "mail/mssmtp.h"
#include "unit/mail/dot_layouts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace obnovnik {
namespace {

std::string Encode(TmsMessage& message) {
    std::ostringstream out;
    message.EncodeTo(out);
    return out.str();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Debian's aiosmtpd on loopback; each test sends through a fresh client.
class SmtpServer : public ::testing::Test {
protected:
    SmtpServer() {
        smtp_.Server = server_.Address();
        smtp_.setTimeOut(20);
        smtp_.MailMessage = &message_;
        message_.Sender.setAddress("sender@example.com");
        message_.setSubject("Test");
    }

    // The text and the envelope of the n-th delivered message.
    std::string Delivered(int n) const {
        return ReadFile(delivered_ / (std::to_string(n) + ".eml"));
    }
    std::vector<std::string> Envelope(int n) const {
        return ReadLines(delivered_ / (std::to_string(n) + ".env"));
    }

    // Made before the own temporary folder, so that they are not inside it.
    TempDir delivered_;
    TempDir files_;
    OwnTempFolder temp_;
    ServerProcess server_{PythonScript("smtp_server.py", {delivered_.path().string()}, "mail")};
    TmsMessage message_;
    TmsSMTP smtp_;
};

// Body lines that take `bytes` bytes of the text, each at most 64: plain 7-bit lines that the
// encoder writes as they are.
std::vector<std::string> FillerLines(size_t bytes) {
    std::vector<std::string> lines;
    while (bytes > 0) {
        size_t take = std::min<size_t>(bytes, 64);
        if (bytes - take == 1) {
            take = 63;
        }
        lines.push_back(std::string(take - 2, 'x'));
        bytes -= take;
    }
    return lines;
}

// The body `tail`, after filler that makes its first line begin at byte `offset` of the text.
void PutBodyAt(TmsMessage& message, std::vector<std::string> tail, size_t offset) {
    message.Body = {"x"};
    const size_t start = Encode(message).find("\r\nx\r\n") + 2;
    ASSERT_LT(start + 1, offset);
    message.Body = FillerLines(offset - start);
    message.Body.insert(message.Body.end(), tail.begin(), tail.end());
}

TEST_F(SmtpServer, DeliversTheEncodedTextToEveryAddressAndHidesBcc) {
    message_.Recipients.AddAddress("one@example.com", "One");
    message_.Recipients.AddAddress("two@example.com", "");
    message_.CC.AddAddress("copy@example.com", "");
    message_.BCC.AddAddress("hidden@example.com", "");
    // The line ".chunk" begins the second chunk of the transmission.
    PutBodyAt(message_, {".chunk", ".", "..two", "end"}, 2047);
    ASSERT_EQ(Encode(message_).find("\r\n.chunk") + 2, 2047u);

    std::vector<std::string> events;
    smtp_.OnPrepare = [&](TagSocket&) { events.push_back("prepare"); };
    smtp_.OnSending = [&](TagSocket&) { events.push_back("sending"); };
    smtp_.OnMailSent = [&](TagSocket&) { events.push_back("sent"); };
    smtp_.OnProgress = [&](TagSocket&, int, int) {
        if (events.back() != "progress") {
            events.push_back("progress");
        }
    };
    smtp_.Send();

    EXPECT_EQ(events, (std::vector<std::string>{"prepare", "sending", "progress", "sent"}));
    EXPECT_FALSE(smtp_.Connected());
    EXPECT_EQ(Envelope(1),
              (std::vector<std::string>{"sender@example.com", "one@example.com", "two@example.com",
                                        "copy@example.com", "hidden@example.com"}));
    // Sending left the message as it was, so it encodes to what went out.
    const std::string text = Encode(message_);
    const std::string delivered = Delivered(1);
    EXPECT_EQ(delivered, text + "\r\n");
    EXPECT_NE(delivered.find("\r\n.chunk\r\n.\r\n..two\r\nend\r\n"), std::string::npos);
    EXPECT_EQ(delivered.find("hidden@example.com"), std::string::npos);
    EXPECT_TRUE(temp_.Empty());
}

// The reader gets each line as it was written, whichever part of the text it stands in.
TEST_F(SmtpServer, LinesBeginningWithADotArriveAsWritten) {
    message_.Recipients.AddAddress("one@example.com", "");
    int n = 0;
    for (const test::DotLayout& layout : test::DotLayouts()) {
        message_.Body.clear();
        message_.Attachments().Clear();
        message_.Encoding = TMsgEncoding::meMIME;
        layout.fill(message_);
        smtp_.Send();
        const std::string delivered = Delivered(++n);
        EXPECT_NE(delivered.find("\r\n" + test::DottedText()), std::string::npos)
            << layout.what << "\n"
            << delivered;
    }
}

TEST_F(SmtpServer, ProgressCountsTheBytesOfTheText) {
    message_.Recipients.AddAddress("one@example.com", "");
    message_.Body = {"x"};
    const size_t withLine = Encode(message_).size();
    message_.Body = FillerLines(10000 - withLine + 3);
    // Dots added for the wire do not count.
    message_.Body.front().front() = '.';
    ASSERT_EQ(Encode(message_).size(), 10000u);

    std::vector<std::pair<int, int>> progress;
    smtp_.OnProgress = [&](TagSocket&, int perc, int transferred) {
        progress.emplace_back(perc, transferred);
    };
    smtp_.Send();
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{
                            {20, 2047}, {41, 4094}, {61, 6141}, {82, 8188}, {100, 10000}, {0, 0}}));
}

// The text is read and sent in blocks of many chunks: progress still comes once per chunk,
// the last one repeated when the text fills its chunk, and a line that begins a block keeps
// its dot.
TEST_F(SmtpServer, ProgressAndDotsAcrossTheReadBlocks) {
    constexpr size_t kChunk = 2047;
    constexpr size_t kBlock = 256 * kChunk;
    const std::pair<size_t, size_t> cases[] = {
        {3 * kChunk, kChunk}, {kBlock + 1000, kBlock}, {2 * kBlock, kBlock}};
    message_.Recipients.AddAddress("one@example.com", "");
    int n = 0;
    for (const auto& [size, dotAt] : cases) {
        PutBodyAt(message_, {".dot"}, dotAt);
        const std::vector<std::string> tail = FillerLines(size - dotAt - 6);
        message_.Body.insert(message_.Body.end(), tail.begin(), tail.end());
        const std::string text = Encode(message_);
        ASSERT_EQ(text.size(), size);
        ASSERT_EQ(text.substr(dotAt - 2, 8), "\r\n.dot\r\n");

        std::vector<int> transferred;
        int lastPercent = -1;
        smtp_.OnProgress = [&](TagSocket&, int perc, int bytes) {
            transferred.push_back(bytes);
            if (bytes > 0) {
                EXPECT_GE(perc, lastPercent);
                lastPercent = perc;
            }
        };
        smtp_.Send();
        std::vector<int> expected;
        for (size_t at = kChunk; at <= size; at += kChunk) {
            expected.push_back(static_cast<int>(at));
        }
        expected.push_back(static_cast<int>(size));
        expected.push_back(0);
        EXPECT_EQ(transferred, expected) << size;
        EXPECT_EQ(lastPercent, 100);
        EXPECT_EQ(Delivered(++n), text + "\r\n") << size;
    }
}

TEST_F(SmtpServer, RefusedAddressWithProceedLeavesTheOthers) {
    message_.Recipients.AddAddress("one@example.com", "");
    message_.Recipients.AddAddress("refused@example.com", "");
    message_.CC.AddAddress("copy@example.com", "");
    std::vector<std::string> rejected;
    smtp_.OnAddressRejected = [&](TagSocket&, const std::string& address, const std::string& reply,
                                  bool& proceed) {
        rejected.push_back(address + " | " + reply);
        proceed = true;
    };
    smtp_.Send();
    EXPECT_EQ(rejected, (std::vector<std::string>{
                            "refused@example.com | 550 5.1.1 <refused@example.com>: Recipient "
                            "address rejected"}));
    EXPECT_EQ(Envelope(1), (std::vector<std::string>{"sender@example.com", "one@example.com",
                                                     "copy@example.com"}));
}

TEST_F(SmtpServer, RefusedAddressWithoutHandlerFailsAndDeliversNothing) {
    message_.Recipients.AddAddress("refused@example.com", "");
    message_.Recipients.AddAddress("one@example.com", "");
    EXPECT_EQ(Outcome([&] { smtp_.Send(); }),
              "EServerError: 550 5.1.1 <refused@example.com>: Recipient address rejected");
    EXPECT_FALSE(smtp_.Connected());
    EXPECT_TRUE(std::filesystem::is_empty(delivered_.path()));
    EXPECT_TRUE(temp_.Empty());

    // The component is ready for the next message.
    message_.Recipients.Items(0).setAddress("three@example.com");
    smtp_.Send();
    EXPECT_EQ(Envelope(1).size(), 3u);
}

TEST_F(SmtpServer, RecipientOverrideReplacesTheEnvelopeNotTheText) {
    message_.Recipients.AddAddress("one@example.com", "");
    message_.BCC.AddAddress("hidden@example.com", "");
    smtp_.RecipientOverride = {"first@example.org", "second@example.org"};
    smtp_.Send();
    EXPECT_EQ(Envelope(1), (std::vector<std::string>{"sender@example.com", "first@example.org",
                                                     "second@example.org"}));
    EXPECT_NE(Delivered(1).find("one@example.com"), std::string::npos);
}

// The text is encoded before MAIL FROM, so an attachment cut short since it was added fails
// the send before any of the message reaches the server; the session still ends with QUIT.
TEST_F(SmtpServer, AttachmentCutShortFailsAndDeliversNothing) {
    const std::string path = files_ / "PP20240131Podatki.zip";
    std::ofstream(path, std::ios::binary) << std::string(100000, 'z');
    message_.Recipients.AddAddress("one@example.com", "");
    message_.Attachments().AddFile(path);
    std::filesystem::resize_file(path, 50000);
    std::vector<std::string> sent;
    smtp_.OnLineSent = [&](TagSocket&, const std::string& line) { sent.push_back(line); };

    EXPECT_EQ(Outcome([&] { smtp_.Send(); }),
              "EFileOpenError: Cannot read file \"" + path +
                  "\". The file is shorter than when it was attached");
    EXPECT_EQ(sent, (std::vector<std::string>{"HELO " + smtp_.LocalHostName(), "QUIT"}));
    EXPECT_FALSE(smtp_.Connected());
    EXPECT_TRUE(std::filesystem::is_empty(delivered_.path()));
    EXPECT_TRUE(temp_.Empty());
}

TEST_F(SmtpServer, EncodingErrorLeavesNoTemporaryFile) {
    message_.Recipients.AddAddress("one@example.com", "");
    auto item = std::make_unique<TmsAttItem>();
    item->Contents.SetBytes("data");
    item->Encoding = 7;
    message_.Attachments().Add(std::move(item));
    EXPECT_EQ(Outcome([&] { smtp_.Send(); }), "EMessageError: Invalid attachment encoding 7");
    EXPECT_TRUE(std::filesystem::is_empty(delivered_.path()));
    EXPECT_FALSE(smtp_.Connected());
    EXPECT_TRUE(temp_.Empty());
}

} // namespace
} // namespace obnovnik
