#include "dot_layouts.h"
#include "mail/msarticle.h"
#include "mail/msbase64.h"
#include "mail/msboundary.h"
#include "mail/mserrors.h"
#include "mail/msmessage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace obnovnik {
namespace {

std::string Encode(TmsCustomMessage& m) {
    std::ostringstream out;
    m.EncodeTo(out);
    return out.str();
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) {
        text += l + "\r\n";
    }
    return text;
}

std::unique_ptr<TmsAttItem> Attachment(const std::string& path, const std::string& bytes) {
    auto item = std::make_unique<TmsAttItem>();
    item->SetFileName(path);
    item->Contents.SetBytes(bytes);
    return item;
}

// The message that support sending builds.
struct SupportMessage : ::testing::Test {
    SupportMessage() {
        m.Recipients.AddAddress("podpora@kestrom.si", "");
        m.setSubject("Podjetje d.o.o., 12345");
        m.Sender.setAddress("admin@stranka.si");
    }
    TmsMessage m;
};

TEST_F(SupportMessage, HasTheNineItemLayout) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) {
        bytes += static_cast<char>(i * 13);
    }
    m.Attachments().Add(Attachment("/opt/kestrom/Backup/PP20240131Podatki.ZIP", bytes));
    EXPECT_EQ(Encode(m),
              Lines({"From:      <admin@stranka.si>", "To:        <podpora@kestrom.si>",
                     "Subject: Podjetje d.o.o., 12345", "Mime-Version: 1.0",
                     "Content-Type: application/zip; name=\"PP20240131Podatki.ZIP\"",
                     "Content-Transfer-Encoding: Base64",
                     "Content-Disposition: attachment; filename=\"PP20240131Podatki.ZIP\"", "",
                     Base64Encode(bytes.substr(0, 57)), Base64Encode(bytes.substr(57))}));
}

TEST_F(SupportMessage, AttachmentOf57BytesEndsWithAnEmptyLine) {
    m.Attachments().Add(Attachment("/b/a.zip", std::string(57, 'z')));
    const std::string text = Encode(m);
    EXPECT_TRUE(text.ends_with("\r\n\r\n" + Base64Encode(std::string(57, 'z')) + "\r\n\r\n"))
        << text;
    EXPECT_EQ(Base64Encode(std::string(57, 'z')).size(), 76u);
}

// The lines are written in large blocks: sizes around a block's end keep the layout of one
// line per 57 bytes, the last line being the rest, empty when nothing is left.
TEST_F(SupportMessage, Base64LinesAcrossBlocks) {
    constexpr std::size_t kBlock = 4096 * 57;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{58}, kBlock - 1,
                                   kBlock, kBlock + 1, 2 * kBlock + 57}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>(i * 31 + i / 1000);
        }
        m.Attachments().Clear();
        m.Attachments().Add(Attachment("/b/a.zip", bytes));
        std::string expected = "\r\n\r\n";
        std::size_t at = 0;
        for (; at + 57 <= size; at += 57) {
            expected += Base64Encode(bytes.substr(at, 57)) + "\r\n";
        }
        expected += Base64Encode(bytes.substr(at)) + "\r\n";
        const std::string text = Encode(m);
        ASSERT_TRUE(text.ends_with(expected)) << size << " bytes";
    }
}

TEST_F(SupportMessage, UuencodedAttachmentOf45Bytes) {
    m.Encoding = TMsgEncoding::meUU;
    m.Body = {"See the file."};
    m.Attachments().Add(Attachment("/b/data.bin", std::string(45, 'A')));
    std::string full = "M"; // 45 bytes; "AAA" is "04%!"
    for (int i = 0; i < 15; ++i) {
        full += "04%!";
    }
    EXPECT_EQ(Encode(m), Lines({"From:      <admin@stranka.si>", "To:        <podpora@kestrom.si>",
                                "Subject: Podjetje d.o.o., 12345", "", "See the file.", "",
                                "begin 600 data.bin", full, "`", "`", "end"}));
}

TEST(MessageHeaders, WriteNamesPriorityAndReceipt) {
    TmsMessage m;
    m.Sender = TmsMailAddress("ana@x.si", "Ana N. Novak");
    m.Recipients.AddAddress("bob@y.si", "Bob");
    m.Recipients.AddAddress("cid@z.si", "\"Cid\" Z.");
    m.CC.AddAddress("dan@w.si", "Novak, Dan");
    m.BCC.AddAddress("secret@hidden.si", "Secret");
    m.ReturnReceipt = true;
    m.Priority = TPriority::ptLow;
    m.Headers = {"X-Mailer: Obnovnik", "subject: old", " folded", "Content-Type: text/html"};
    m.setSubject("Hello");
    m.Body = {"Hi", ".", ".x"};
    const std::string text = Encode(m);
    EXPECT_EQ(text, Lines({"From:     \"Ana N. Novak\" <ana@x.si>", "To:       Bob <bob@y.si>,",
                           "          \"Cid\" Z. <cid@z.si>", "CC:       \"Novak, Dan\" <dan@w.si>",
                           "Return-Receipt-To: <ana@x.si>", "X-Priority: 5", "X-Mailer: Obnovnik",
                           "Subject: Hello", "Mime-Version: 1.0",
                           "Content-Type: text/plain; charset=\"us-ascii\"",
                           "Content-Transfer-Encoding: 7bit", "", "Hi", ".", ".x"}));
    EXPECT_EQ(m.Body[1], ".");
    EXPECT_EQ(m.Headers, TmsHeaders{"X-Mailer: Obnovnik"});
    EXPECT_EQ(text.find("secret"), std::string::npos);

    TmsMessage high;
    high.Sender.setAddress("a@b");
    high.Priority = TPriority::ptHigh;
    EXPECT_NE(Encode(high).find("\r\nX-Priority: 1\r\n"), std::string::npos);
}

TEST(MessageHeaders, KeepLineBreaksOutAndEncodeEightBitText) {
    TmsMessage m;
    m.Sender = TmsMailAddress("a@x.si\r\nBcc: evil@x.si", "\xC5\xA0ime");
    m.setSubject("\xC4\x8D"
                 "ebela\r\nX-Evil: 1");
    const std::string text = Encode(m);
    EXPECT_EQ(text, Lines({"From:     =?UTF-8?B?xaBpbWU=?= <a@x.si  Bcc: evil@x.si>",
                           "Subject: =?UTF-8?B?xI1lYmVsYSAgWC1FdmlsOiAx?=", "Mime-Version: 1.0",
                           "Content-Type: text/plain; charset=\"us-ascii\"",
                           "Content-Transfer-Encoding: 7bit", ""}));
}

TEST(MessageBody, LongOrEightBitLinesGoQuotedPrintable) {
    struct Case {
        const char* what;
        TCharSet charSet;
        std::vector<std::string> body;
        std::vector<std::string> expected;
    };
    const std::string longLine(300, 'x');
    const Case cases[] = {
        {"300 characters",
         TCharSet::csUSASCII,
         {longLine},
         {"Content-Type: text/plain; charset=\"us-ascii\"",
          "Content-Transfer-Encoding: quoted-printable", "", std::string(65, 'x') + "=",
          std::string(65, 'x') + "=", std::string(65, 'x') + "=", std::string(65, 'x') + "=",
          std::string(40, 'x')}},
        {"latin-1",
         TCharSet::csISO8859,
         {"Caf\xC3\xA9 ="},
         {"Content-Type: text/plain; charset=\"iso-8859-1\"",
          "Content-Transfer-Encoding: quoted-printable", "", "Caf=E9 =3D"}},
        {"utf-8 text in us-ascii",
         TCharSet::csUSASCII,
         {"\xC5\xA1"},
         {"Content-Type: text/plain; charset=\"utf-8\"",
          "Content-Transfer-Encoding: quoted-printable", "", "=C5=A1"}},
        {"jis",
         TCharSet::csISO2022jp,
         {"x"},
         {"Content-Type: text/plain; charset=\"iso-2022-jp\"", "Content-Transfer-Encoding: 7bit",
          "", "x"}},
    };
    for (const Case& c : cases) {
        TmsMessage m;
        m.Sender.setAddress("a@b");
        m.CharSet = c.charSet;
        m.Body = c.body;
        EXPECT_EQ(Encode(m), Lines({"From:      <a@b>", "Mime-Version: 1.0"}) + Lines(c.expected))
            << c.what;
    }
    TmsMessage beyond;
    beyond.CharSet = TCharSet::csISO8859;
    beyond.Body = {"\xC4\x8D"};
    EXPECT_THROW(Encode(beyond), EMessageError);
}

// Every layout that writes lines as they are keeps their dots: the SMTP client stuffs them for
// the wire, and a second dot added here would reach the reader.
TEST(MessageBody, LinesBeginningWithADotLeaveAsWritten) {
    for (const test::DotLayout& layout : test::DotLayouts()) {
        TmsMessage m;
        m.Sender.setAddress("a@b");
        layout.fill(m);
        const std::vector<std::string> body = m.Body;
        const std::string text = Encode(m);
        EXPECT_NE(text.find("\r\n" + test::DottedText()), std::string::npos) << layout.what << "\n"
                                                                             << text;
        EXPECT_EQ(m.Body, body) << layout.what;
    }
}

TEST(MessageBody, HtmlBodyIsReplacedByItsEncodedLines) {
    TmsMessage m;
    m.Sender.setAddress("a@b");
    m.setContentType("text/html");
    m.Body = {"<p>a=b</p>"};
    EXPECT_EQ(Encode(m),
              Lines({"From:      <a@b>", "Mime-Version: 1.0", "Content-Type: text/html",
                     "Content-Transfer-Encoding: quoted-printable", "", "<p>a=3Db</p>"}));
    EXPECT_EQ(m.Body, std::vector<std::string>{"<p>a=3Db</p>"});
}

TEST(MessageBody, MultipartWithoutAttachmentFailsBeforeAnyPart) {
    TmsMessage m;
    m.Sender.setAddress("a@b");
    m.Body = {"x"};
    m.setContentType("multipart/mixed");
    std::ostringstream out;
    EXPECT_THROW(m.EncodeTo(out), EMessageError);
    EXPECT_EQ(out.str().find("Content-Type"), std::string::npos);
}

TEST_F(SupportMessage, FullDiskIsAnError) {
    m.Attachments().Add(Attachment("/b/a.zip", std::string(1 << 20, 'z')));
    std::ofstream out("/dev/full", std::ios::binary);
    try {
        m.EncodeTo(out);
        FAIL() << "no error";
    } catch (const EMessageError& e) {
        EXPECT_STREQ(e.what(), "Cannot write the message text");
    }
}

TEST(Multipart, WritesPartsBetweenBoundaries) {
    TmsMessage m;
    m.Sender.setAddress("a@b");
    m.Body = {"Hello"};
    m.Attachments().Add(Attachment("/d/a.bin", "abc"));
    m.Attachments().Add(Attachment("/d/b.txt", "x=y\r\n"));
    const std::string text = Encode(m);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex("boundary=\"([0-8]{8})\"")));
    const std::string b = match[1];
    EXPECT_EQ(text, Lines({"From:      <a@b>",
                           "Mime-Version: 1.0",
                           "Content-Type: multipart/mixed; boundary=\"" + b + "\"",
                           "",
                           "This is a multipart message in MIME format",
                           "",
                           "--" + b,
                           "Content-Type: text/plain; charset=\"us-ascii\"",
                           "Content-Transfer-Encoding: 7bit",
                           "",
                           "Hello",
                           "",
                           "--" + b,
                           "Content-Type: application/octet-stream; name=\"a.bin\"",
                           "Content-Transfer-Encoding: Base64",
                           "Content-Disposition: attachment; filename=\"a.bin\"",
                           "",
                           "YWJj",
                           "",
                           "",
                           "--" + b,
                           "Content-Type: text/plain; name=\"b.txt\"",
                           "Content-Transfer-Encoding: Quoted-Printable",
                           "Content-Disposition: attachment; filename=\"b.txt\"",
                           "",
                           "x=3Dy",
                           "",
                           "--" + b + "--"}));
}

TEST(Boundary, IsEightDigitsFromZeroToEight) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string b = NewBoundary();
        EXPECT_TRUE(std::regex_match(b, std::regex("[0-8]{8}"))) << b;
        seen.insert(b);
    }
    EXPECT_GT(seen.size(), 190u);
}

TEST(ArticleHeaders, NameNewsgroupsAndSubject) {
    TmsArticle a;
    a.Sender = TmsMailAddress("a@b", "A. B");
    a.NewsGroups = "comp.lang.c++";
    a.setSubject("Q");
    a.Body = {"text"};
    a.Headers = {"Newsgroups-Extra: 1", "From: old"};
    EXPECT_EQ(Encode(a), Lines({"From:     A. B <a@b>", "Newsgroups: comp.lang.c++",
                                "Newsgroups-Extra: 1", "Subject:  Q", "Mime-Version: 1.0",
                                "Content-Type: text/plain; charset=\"us-ascii\"",
                                "Content-Transfer-Encoding: 7bit", "", "text"}));
}

} // namespace
} // namespace obnovnik
