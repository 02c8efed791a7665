/*
 * Checks TmsMessage and its attachments. It covers how Content-Type is derived from the body, the
 * attachment file names and any stored type, and how an attachment's type and encoding follow its
 * extension. It also checks how AddFile loads a file and how EncodeTo fails when that file later
 * shrinks. The rest checks Validate's order of errors, what Clear keeps, SetFromHeaders, Assign,
 * and that DecodeFrom is refused. Attachment builds a TmsAttItem whose type and encoding come from
 * SetFileName.
 */
#include "mail/msarticle.h"
#include "mail/mserrors.h"
#include "mail/msmessage.h"

#include "../temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace obnovnik {
namespace {

std::unique_ptr<TmsAttItem> Attachment(const std::string& path) {
    auto item = std::make_unique<TmsAttItem>();
    item->SetFileName(path);
    return item;
}

TEST(TmsMessage, DerivesItsContentType) {
    struct Case {
        const char* what;
        std::vector<std::string> body;
        std::vector<std::string> files;
        const char* stored;
        const char* expected;
    };
    // A stored type counts only with a body and no attachments, and it is lowercased. A single
    // attachment without a body gives its own type. "_alt." files, in any letter case, give
    // multipart/alternative. A lone _htmbody or _rtfbody file gives its body type. A body plus any
    // attachment gives multipart/mixed.
    const Case cases[] = {
        {"nothing", {}, {}, "", "text/plain"},
        {"one zip, no body", {}, {"/b/PP20240131Podatki.ZIP"}, "", "application/zip"},
        {"unknown type, no body", {}, {"/b/x.qqq"}, "", "application/octet-stream"},
        {"two attachments", {}, {"/b/a.zip", "/b/b.txt"}, "", "multipart/mixed"},
        {"body and attachment", {"Hi"}, {"/b/a.zip"}, "", "multipart/mixed"},
        {"body, stored html", {"<p>"}, {}, "TEXT/HTML", "text/html"},
        {"body, nothing stored", {"Hi"}, {}, "", "text/plain"},
        {"only _alt. files",
         {"Hi"},
         {"/b/_ALT.a.txt", "/b/_alt.b.htm"},
         "",
         "multipart/alternative"},
        {"one _alt. file", {}, {"/b/_alt.x"}, "", "multipart/alternative"},
        {"html body file", {}, {"/b/_HtmBody.htm"}, "", "text/html"},
        {"rtf body file", {}, {"/b/_rtfbody.rtf"}, "", "text/rtf"},
        {"html body file and body", {"Hi"}, {"/b/_htmbody.htm"}, "", "multipart/mixed"},
    };
    for (const Case& c : cases) {
        TmsMessage m;
        m.Body = c.body;
        m.setContentType(c.stored);
        for (const std::string& f : c.files) {
            m.Attachments().Add(Attachment(f));
        }
        EXPECT_EQ(m.ContentType(), c.expected) << c.what;
    }
}

TEST(TmsMessage, UuencodedMessageHasNoContentType) {
    TmsMessage m;
    m.Encoding = TMsgEncoding::meUU;
    // A uuencoded message has no content type. Setting MIME again with a body brings text/plain
    // back.
    EXPECT_EQ(m.ContentType(), "");
    m.Encoding = TMsgEncoding::meMIME;
    m.Body = {"x"};
    EXPECT_EQ(m.ContentType(), "text/plain");
}

TEST(TmsAttItem, SetFileNameDerivesTypeAndEncoding) {
    struct Case {
        const char* path;
        const char* type;
        int encoding;
    };
    // Text types get encoding 2 (quoted-printable), rtf and unknown types get 1 (base64), and
    // message/rfc822 gets 0 (7 bit). A .rtf attachment becomes application/rtf, while _rtfbody.rtf
    // as the only file makes the message text/rtf.
    const Case cases[] = {
        {"/d/readme.TXT", "text/plain", 2},          {"/d/page.htm", "text/html", 2},
        {"/d/doc.rtf", "application/rtf", 1},        {"/d/mail.EML", "message/rfc822", 0},
        {"/d/noext", "application/octet-stream", 1},
    };
    for (const Case& c : cases) {
        TmsAttItem item;
        item.SetFileName(c.path);
        EXPECT_EQ(item.ContentType, c.type) << c.path;
        EXPECT_EQ(item.Encoding, c.encoding) << c.path;
    }
    TmsAttItem item;
    item.ContentType = "image/png";
    item.Encoding = 0;
    // An empty file name leaves the type and encoding already set untouched.
    item.SetFileName("");
    EXPECT_EQ(item.ContentType, "image/png");
    EXPECT_EQ(item.Encoding, 0);
}

TEST(TmsAttList, AddFileKeepsTheBytesAndRefusesMissingFiles) {
    TempDir dir;
    const std::string path = dir / "PP20240131Podatki.ZIP";
    std::ofstream(path, std::ios::binary) << std::string("PK\x03\x04 data", 9);
    TmsAttList list;
    EXPECT_EQ(list.AddFile(path), 0u);
    EXPECT_EQ(list.Items(0).Contents.Size(), 9u);
    EXPECT_EQ(list.Items(0).ContentType, "application/zip");

    // Both a missing file and a folder must be refused with the path in the message. The count
    // check after the loop shows that neither failure added an entry.
    for (const std::string& bad : {dir / "missing.zip", dir.path().string()}) {
        try {
            list.AddFile(bad);
            ADD_FAILURE() << bad;
        } catch (const EFileOpenError& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + bad + "\""),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(list.Count(), 1u);
}

// An attachment cut short after it was added must not go out truncated as if whole, whichever
// codec reads it.
TEST(TmsAttList, FileCutShortAfterAddFileFailsTheEncoding) {
    TempDir dir;
    const std::string path = dir / "data.bin";
    struct Case {
        const char* what;
        TMsgEncoding messageEncoding;
        std::uint8_t encoding;
        std::uintmax_t cutTo;
    };
    const Case cases[] = {
        {"base64, emptied", TMsgEncoding::meMIME, 1, 0},
        {"base64, cut partway", TMsgEncoding::meMIME, 1, 70000},
        {"quoted-printable", TMsgEncoding::meMIME, 2, 70000},
        {"7 bit", TMsgEncoding::meMIME, 0, 70000},
        {"uuencode", TMsgEncoding::meUU, 1, 70000},
    };
    for (const Case& c : cases) {
        std::string text;
        // The text grows past 100000 bytes, so cutting to 70000 or to 0 always leaves less than
        // was attached.
        for (int i = 0; text.size() < 100000; ++i) {
            text += "line " + std::to_string(i) + "\r\n";
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        TmsMessage m;
        m.Sender.setAddress("a@b");
        m.Encoding = c.messageEncoding;
        m.Attachments().AddFile(path);
        // The encoding is set after AddFile to choose which codec reads the attachment in each
        // case.
        m.Attachments().Items(0).Encoding = c.encoding;
        // The file is shortened only after AddFile, so the error has to come from EncodeTo reading
        // the file, whatever the codec.
        std::filesystem::resize_file(path, c.cutTo);
        std::ostringstream out;
        try {
            m.EncodeTo(out);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EFileOpenError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot read file \"" + path +
                          "\". The file is shorter than when it was attached")
                << c.what;
        }
    }
}

TEST(TmsMessage, ValidateWantsSenderThenARecipient) {
    TmsMessage m;
    // An entry with a name but no address does not count as a recipient.
    m.Recipients.AddAddress("", "no address");
    auto expectError = [&m](const char* text) {
        try {
            m.Validate();
            ADD_FAILURE() << "no error, expected " << text;
        } catch (const EMessageError& e) {
            EXPECT_STREQ(e.what(), text);
        }
    };
    // The sender is checked before the recipients, so with neither valid the sender error comes
    // first.
    expectError("The address of sender is required");
    m.Sender.setAddress("me@x.si");
    expectError("At least one Recipient, CC or BCC must be entered");
    // A BCC entry alone is enough to pass.
    m.BCC.AddAddress("hidden@x.si", "");
    EXPECT_NO_THROW(m.Validate());
}

TEST(TmsMessage, ClearKeepsPriorityAndReceipt) {
    TmsMessage m;
    m.Priority = TPriority::ptHigh;
    m.ReturnReceipt = true;
    m.Sender = TmsMailAddress("me@x.si", "Me");
    m.Recipients.AddAddress("a@x.si", "");
    m.CC.AddAddress("b@x.si", "");
    m.setSubject("s");
    m.Body = {"b"};
    m.Headers = {"X-A: 1"};
    m.CharSet = TCharSet::csISO8859;
    m.Attachments().Add(Attachment("/x.zip"));
    // Clear keeps Priority and ReturnReceipt. It empties the rest, resets the charset to US-ASCII
    // and leaves the derived type at text/plain.
    m.Clear();
    EXPECT_EQ(m.Priority, TPriority::ptHigh);
    EXPECT_TRUE(m.ReturnReceipt);
    EXPECT_TRUE(m.Sender.Address().empty() && m.Sender.Name().empty());
    EXPECT_EQ(m.Recipients.Count() + m.CC.Count() + m.Attachments().Count(), 0u);
    EXPECT_TRUE(m.Subject().empty() && m.Body.empty() && m.Headers.empty());
    EXPECT_EQ(m.CharSet, TCharSet::csUSASCII);
    EXPECT_EQ(m.ContentType(), "text/plain");
}

TEST(TmsMessage, SetFromHeadersFillsTheFields) {
    struct Case {
        const char* priority;
        TPriority expected;
    };
    // Only the exact values "1" and "5" map to high and low. "1 (Highest)" and a missing header
    // both reset the ptLow set below to normal.
    const Case cases[] = {{"X-Priority: 1", TPriority::ptHigh},
                          {"X-Priority: 5", TPriority::ptLow},
                          {"X-Priority: 1 (Highest)", TPriority::ptNormal},
                          {"X-Other: 1", TPriority::ptNormal}};
    for (const Case& c : cases) {
        const TmsHeaders headers{"From: \"Ana N.\" <ana@x.si>",
                                 "To: bob@y.si, \"C, D\" <cd@z.si>",
                                 "Cc: eve@w.si (Eve)",
                                 "Subject: =?ISO-8859-1?Q?Caf=E9?= time",
                                 c.priority,
                                 "Return-Receipt-To: <ana@x.si>"};
        TmsMessage m;
        m.Priority = TPriority::ptLow;
        m.SetFromHeaders(headers);
        EXPECT_EQ(m.Priority, c.expected) << c.priority;
        EXPECT_EQ(m.Sender.Name(), "Ana N.");
        EXPECT_EQ(m.Sender.Address(), "ana@x.si");
        ASSERT_EQ(m.Recipients.Count(), 2u);
        EXPECT_EQ(m.Recipients.Items(1).Name(), "C, D");
        EXPECT_EQ(m.Recipients.Items(1).Address(), "cd@z.si");
        ASSERT_EQ(m.CC.Count(), 1u);
        EXPECT_EQ(m.CC.Items(0).Name(), "Eve");
        EXPECT_EQ(m.Subject(), "Caf\xE9 time");
        EXPECT_TRUE(m.ReturnReceipt);
        // The headers are kept exactly as given, alongside the parsed fields.
        EXPECT_EQ(m.Headers, headers);
    }
}

TEST(TmsMessage, AssignCopiesEverything) {
    TmsMessage source;
    source.Sender = TmsMailAddress("me@x.si", "Me");
    source.Recipients.AddAddress("a@x.si", "");
    source.BCC.AddAddress("b@x.si", "");
    source.Priority = TPriority::ptLow;
    source.setSubject("s");
    source.Body = {"line"};
    source.setContentType("text/html");
    source.Tag = 7;
    auto item = Attachment("/x.bin");
    item->Contents.SetBytes("abc");
    TmsMessage copy;
    // The first Assign copies the message without attachments. The second, after one is added,
    // must copy it with its 3 bytes, and the derived type becomes multipart/mixed.
    copy.Assign(source);
    EXPECT_EQ(copy.Sender.Name(), "Me");
    EXPECT_EQ(copy.Recipients.Count(), 1u);
    EXPECT_EQ(copy.BCC.Items(0).Address(), "b@x.si");
    EXPECT_EQ(copy.Priority, TPriority::ptLow);
    EXPECT_EQ(copy.Subject(), "s");
    EXPECT_EQ(copy.ContentType(), "text/html");
    EXPECT_EQ(copy.Tag, 7);

    source.Attachments().Add(std::move(item));
    copy.Assign(source);
    ASSERT_EQ(copy.Attachments().Count(), 1u);
    EXPECT_EQ(copy.Attachments().Items(0).Contents.Size(), 3u);
    EXPECT_EQ(copy.ContentType(), "multipart/mixed");

    TmsArticle article;
    // A TmsArticle takes its fields from a TmsMessage through the same Assign.
    article.Assign(source);
    EXPECT_EQ(article.Subject(), "s");
}

TEST(TmsMessage, ReadingAMessageIsRefusedClearly) {
    TmsMessage m;
    std::istringstream in("From: a@b\r\n\r\nx\r\n");
    // Reading a message is not supported, so DecodeFrom must throw EMessageError rather than
    // return a partly filled message.
    EXPECT_THROW(m.DecodeFrom(in), EMessageError);
}

} // namespace
} // namespace obnovnik
