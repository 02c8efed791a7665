/*
 * Checks header lookup on a TmsHeaders list: name matching without letter case and with an
 * optional trailing colon, and joining of folded continuation lines. It also checks encoded-word
 * decoding, which leaves Content-Type as written, and splitting of address lists. DeleteHeader
 * must remove only the first match together with its folds.
 */
#include "mail/mserrors.h"
#include "mail/msheaders.h"

#include <gtest/gtest.h>

namespace obnovnik {
namespace {

TEST(GetHeaderValue, JoinsFoldedLinesAndIgnoresCase) {
    // " world" starts with a blank, so it folds into the Subject line before it and its blank is
    // kept.
    const TmsHeaders headers{"From: a@b.si", "SUBJECT: Hello", " world", "To: c@d.si"};
    EXPECT_EQ(GetHeaderValue(headers, "Subject"), "Hello world");
    EXPECT_EQ(GetHeaderValue(headers, "subject:"), "Hello world");
    EXPECT_EQ(GetHeaderValue(headers, "Cc"), "");
    // A missing header and an empty list both give an empty value, not an error.
    EXPECT_EQ(GetHeaderValue(TmsHeaders{}, "Subject"), "");
}

TEST(GetHeaderValue, KeepsTheFirstCharacterWithoutBlankAfterColon) {
    const TmsHeaders headers{"Location:http://host/x"};
    EXPECT_EQ(GetHeaderValue(headers, "Location"), "http://host/x");
}

TEST(GetHeaderValue, DecodesEncodedWords) {
    struct Case {
        const char* line;
        std::string expected;
    };
    // Q underscores turn into blanks only inside encoded words. Words separated only by a blank
    // are joined without it. An unterminated word drops its text. "a=?b" that forms no word is
    // kept. "=4" decodes to byte 0x04.
    const Case cases[] = {
        {"Subject: =?ISO-8859-1?Q?Caf=E9?=", "Caf\xE9"},
        {"Subject: =?iso-8859-1?q?a_b=3D?=", "a b="},
        {"Subject: =?UTF-8?B?xI1lYmVsYQ==?=", "\xC4\x8D"
                                              "ebela"},
        {"Subject: =?x?Q?a?= =?x?Q?b?= c", "ab c"},
        {"Subject: my_file =?x?B?YQ==?= end", "my_file a end"},
        {"Subject: one =?x?Q?never ends", "one "},
        {"Subject: a=?b c", "a=?b c"},
        {"Subject: =?x?Q?=4?=", "\x04"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetHeaderValue(TmsHeaders{c.line}, "Subject"), c.expected) << c.line;
    }
}

TEST(GetHeaderValue, LeavesContentTypeAsItIs) {
    // Content-Type values are returned undecoded, so the encoded-word look-alike in the name
    // parameter stays as written.
    const TmsHeaders headers{"Content-Type: text/plain; name=\"=?x?Q?a?=\""};
    EXPECT_EQ(GetHeaderValue(headers, "Content-Type"), "text/plain; name=\"=?x?Q?a?=\"");
}

TEST(GetHeaderValue, RejectsBadBase64) {
    try {
        GetHeaderValue(TmsHeaders{"Subject: =?x?B?a*b?="}, "Subject");
        FAIL() << "no error";
    } catch (const EMessageParserError& e) {
        // '*' is not base64, so decoding the header throws with this message.
        EXPECT_STREQ(e.what(), "Invalid Character");
    }
}

TEST(GetHeaderAddresses, SplitsOutsideQuotesAcrossFolds) {
    // The comma inside quotes must not split. The trailing comma continues on the folded "\tcid"
    // line. "Token:" is not a match for "TO", and the second "to:" header is collected too.
    const TmsHeaders headers{"To: \"Novak, Ana\" <ana@x.si>, bob@y.si,", "\tcid@z.si",
                             "Token: not@an.address", "to: last@w.si"};
    std::vector<std::string> list{"stale"};
    // The output list is expected to be cleared first, so "stale" must be gone.
    GetHeaderAddresses(headers, "TO", list);
    EXPECT_EQ(list, (std::vector<std::string>{"\"Novak, Ana\" <ana@x.si>", "bob@y.si", "cid@z.si",
                                              "last@w.si"}));
}

TEST(DeleteHeader, RemovesTheFirstHeaderWithItsFolds) {
    // The first Subject has two fold lines, one starting with a blank and one with a tab. All
    // three lines go, and the second Subject stays.
    TmsHeaders headers{"X-A: 1", "Subject: a", " b", "\tc", "Subject: second", "X-B: 2"};
    DeleteHeader(headers, "subject");
    EXPECT_EQ(headers, (TmsHeaders{"X-A: 1", "Subject: second", "X-B: 2"}));
    // A name that matches nothing leaves the list unchanged.
    DeleteHeader(headers, "Missing:");
    EXPECT_EQ(headers.size(), 3u);
}

} // namespace
} // namespace obnovnik
