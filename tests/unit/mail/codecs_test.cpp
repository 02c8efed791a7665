/*
 * Checks the mail codecs against fixed expected outputs: base64 with padding and CR LF line
 * blocks, uuencode lines, quoted-printable encoding and decoding, and encoded words in header
 * text. Most tests compare one encoder call with a literal result. Others encode and then decode
 * and expect the input back. Bad input is expected to throw EMessageParserError, and an oversized
 * quoted-printable paragraph to throw EMessageError.
 */
#include "mail/msbase64.h"
#include "mail/mserrors.h"
#include "mail/msheadertext.h"
#include "mail/msquotedprintable.h"
#include "mail/msuucode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace obnovnik {
namespace {

// Runs the text through TQuotedPrintable::Encode from a TmsStringReader and collects each line the
// callback receives. The expected lines carry no CR LF, so line ends are not part of what the
// callback gets.
std::vector<std::string> QpLines(const std::string& text) {
    TmsStringReader reader(text);
    std::vector<std::string> lines;
    TQuotedPrintable().Encode(reader, [&lines](const std::string& l) { lines.push_back(l); });
    return lines;
}

TEST(Base64, EncodesAndDecodesWithPadding) {
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foo"), "Zm9v");
    // 57 bytes are 19 groups of 3, which give 19 × 4 = 76 characters and need no padding.
    EXPECT_EQ(Base64Encode(std::string(57, 'x')).size(), 76u);
    std::string all;
    // Every byte value from 0 to 255 goes through the round trip, including zero and the high
    // bytes.
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
    // '!' is outside the base64 alphabet, so decoding must throw rather than skip it.
    EXPECT_THROW(Base64Decode("Zm9v!"), EMessageParserError);
}

TEST(Base64, EncodesTheStandardVectors) {
    using namespace std::string_literals;
    const std::pair<std::string, const char*> cases[] = {{"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"},
                                                         {"\xFF\xFF\xFE", "///+"},
                                                         {"\x00\x10\x83"s, "ABCD"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64Encode(bytes), text) << text;
    }
}

// Each line comes from its own 57 bytes, and no byte after the last line is read (the source
// is sized exactly, so the sanitizer build would catch a read past it).
TEST(Base64, LinesAreTheEncodingOfEach57Bytes) {
    // Zero lines is included, so an empty source must give an empty text and a return pointer
    // equal to its start.
    for (const std::size_t lines : {0u, 1u, 2u, 7u}) {
        std::vector<char> bytes(lines * kBase64LineBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(i * 97 + i / 256);
        }
        // The buffer is filled with '?' so that any character the encoder leaves unwritten shows
        // up as a mismatch.
        std::string text(lines * kBase64LineSize, '?');
        // The return value must point just past the last character written, which is the end of
        // the buffer sized for exactly this many lines.
        EXPECT_EQ(Base64EncodeLines(bytes.data(), lines, text.data()), text.data() + text.size());
        std::string expected;
        for (std::size_t l = 0; l < lines; ++l) {
            expected += Base64Encode(std::string_view(bytes.data() + l * kBase64LineBytes,
                                                      kBase64LineBytes)) +
                        "\r\n";
        }
        EXPECT_EQ(text, expected) << lines << " lines";
    }
}

TEST(Uuencode, WritesLengthAndDataCharacters) {
    // An empty line is only its length character, and a length of zero is written as '`'.
    EXPECT_EQ(UuencodeLine(""), "`");
    // The length 3 gives '#' (32 + 3). The bytes 43 61 74 split into sextets 16, 54, 5, 52, and
    // adding 32 to each gives "0V%T".
    EXPECT_EQ(UuencodeLine("Cat"), "#0V%T");
    EXPECT_EQ(UuencodeLine("Ca"), "\"0V$");
    const std::string full = UuencodeLine(std::string(45, '\0'));
    // 45 bytes give the length character 'M' (32 + 45) and 60 data characters. Zero sextets come
    // out as '`', not as a blank.
    EXPECT_EQ(full, "M" + std::string(60, '`'));
    std::string bytes;
    for (int i = 0; i < 45; ++i) {
        bytes += static_cast<char>(i * 7);
    }
    EXPECT_EQ(UudecodeLine(UuencodeLine(bytes)), bytes);
    EXPECT_EQ(UudecodeLine(UuencodeLine("ab")), "ab");
    // '~' lies outside the characters uuencode uses, so decoding must throw.
    EXPECT_THROW(UudecodeLine("#a~b"), EMessageParserError);
}

TEST(QuotedPrintable, EscapesAndBreaksAsTheMailersExpect) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    };
    // 70 characters of words whose last blank among characters 2..66 is character 66.
    const std::string seventy = "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff "
                                "ggggg hhhh";
    // Each case lists the output lines without their line ends. LF, CR and CR LF each end a line.
    // A text without a final break ends in a soft break "=". A lone "." is escaped as =2E. A long
    // line is cut after its last blank with "=" and the rest starts the next piece. 65 characters
    // with no blank still get "=" and an empty piece after them, while 64 fit on one line.
    const Case cases[] = {
        {"plain", "Hello\r\n", {"Hello"}},
        {"escapes", std::string("a\xE8=b\tc \r\n"), {"a=E8=3Db=09c "}},
        {"blank lines kept", "a\r\n\r\nb\n\nc\rd\r\n", {"a", "", "b", "", "c", "d"}},
        {"no final break", "a\r\nb", {"a", "b="}},
        {"zero byte kept", std::string("a\0b\r\n", 5), {"a=00b"}},
        {"lone dot", ".\r\n", {"=2E"}},
        {"seventy",
         seventy + "\r\n",
         {"aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggg=", " hhhh"}},
        {"65 without blank", std::string(65, 'x') + "\n", {std::string(65, 'x') + "=", ""}},
        {"64 without blank", std::string(64, 'x') + "\n", {std::string(64, 'x')}},
        {"130 without blank",
         std::string(130, 'y') + "\r\n",
         {std::string(65, 'y') + "=", std::string(65, 'y') + "=", ""}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QpLines(c.text), c.lines) << c.what;
    }
    // Without a line break the first piece is still the 65 characters up to the blank, plus the
    // "=".
    EXPECT_EQ(QpLines(seventy)[0].size(), 66u);
}

TEST(QuotedPrintable, ParagraphLimit) {
    // 24575 bytes are still accepted (378 × 65 = 24570 with 5 left over). One byte more must be
    // refused.
    EXPECT_EQ(QpLines(std::string(24575, 'x') + "\r\n").size(),
              379u); // 378 full pieces and 5 bytes
    try {
        QpLines(std::string(24576, 'x') + "\r\n");
        FAIL() << "no error";
    } catch (const EMessageError& e) {
        EXPECT_STREQ(e.what(), "Paragraph is too large");
    }
}

TEST(QuotedPrintable, DecodeJoinsSoftBreaks) {
    std::ostringstream out;
    // "=" at the end of a line joins it to the next line. Other lines get CR LF, except the last.
    // "=4" comes out as byte 0x04, and 0x1A passes through unchanged.
    TQuotedPrintable().Decode({"Caf=E9 =", "au lait", "x=3D=4", "end\x1A"}, out);
    EXPECT_EQ(out.str(), "Caf\xE9 au lait\r\nx=\x04\r\nend\x1A");
}

TEST(HeaderText, EncodesOnlyWhatNeedsIt) {
    EXPECT_EQ(EncodeHeaderJis("plain"), "plain");
    // The escape sequence ESC $ B forces encoding. Its bytes 1B 24 42 encode to "GyRC".
    EXPECT_EQ(EncodeHeaderJis("\x1B$B"), "=?ISO-2022-JP?B?GyRC?=");
    EXPECT_EQ(EncodeHeaderUtf8("Ana, 123"), "Ana, 123");
    EXPECT_EQ(EncodeHeaderUtf8("\xC4\x8D"
                               "ebela"),
              "=?UTF-8?B?xI1lYmVsYQ==?=");
    // Long texts become several words, each under 76 characters and whole characters each.
    std::string longText;
    // 40 two-byte characters make 80 bytes, too many for one encoded word under the limit.
    for (int i = 0; i < 40; ++i) {
        longText += "\xC5\xA1";
    }
    const std::string encoded = EncodeHeaderUtf8(longText);
    std::istringstream words(encoded);
    std::string decoded;
    for (std::string word; words >> word;) {
        EXPECT_LE(word.size(), 75u);
        EXPECT_EQ(word.substr(0, 10), "=?UTF-8?B?");
        // Strips the 10-character "=?UTF-8?B?" prefix and the 2-character "?=" suffix to get the
        // base64 text alone.
        const std::string bytes = Base64Decode(word.substr(10, word.size() - 12));
        // An even byte count shows that no two-byte character was split between words.
        EXPECT_EQ(bytes.size() % 2, 0u);
        decoded += bytes;
    }
    EXPECT_EQ(decoded, longText);
    EXPECT_EQ(DecodeHeaderText(encoded), longText);
}

} // namespace
} // namespace obnovnik
