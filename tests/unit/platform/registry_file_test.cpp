/*
 * Tests for RegistryFile: parsing .reg text given as UTF-16LE or UTF-8, reading strings and dwords
 * by key and value name, writing values, and serializing back to UTF-8. A fixture export is read
 * byte for byte from the source tree. Parsed files are checked through ReadString and ReadDword.
 * Writes are checked by comparing Serialize output with the expected text. Malformed input must
 * throw ERegistryMalformed naming the file and the line.
 */
#include "platform/registry_file.h"
#include "platform/utf16.h"

#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace obnovnik {
namespace {

// Key compared against the fixture, which spells the same path with other letter cases and under
// WOW6432Node.
const std::string kUpgrade = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade";

std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(OBNOVNIK_SOURCE_DIR) + "/tests/fixtures/registry/" + name,
                     std::ios::binary);
    // Binary mode passes the UTF-16 bytes, BOM and CRLF through unchanged for Parse to decode.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RegistryFile ParseText(const std::string& text) {
    // The Malformed cases show that the name given here is the one quoted in error messages.
    return RegistryFile::Parse(text, "test.reg");
}

// An export from the registry editor on 64-bit Windows: UTF-16LE, CRLF, the 32-bit view.
class Utf16Export : public ::testing::Test {
protected:
    std::string bytes = ReadFixture("kestrom_export_utf16.reg");
    // Members are initialized in declaration order, so bytes is filled before it is parsed;
    // swapping the two lines would parse an empty string.
    RegistryFile file = RegistryFile::Parse(bytes, "kestrom_export_utf16.reg");
};

// Key and value names match in any letter case, and a key under WOW6432Node matches the same key
// without it. An empty name reads the default (@) value.
TEST_F(Utf16Export, ReadsStringsWhateverTheCaseAndView) {
    struct Case {
        std::string key, name, expected;
    } cases[] = {
        {kUpgrade, "PotDoTempa", "c:\\Kestrom\\Upgrade"},
        {kUpgrade, "potdotempa", "c:\\Kestrom\\Upgrade"},
        {"HKEY_LOCAL_MACHINE\\software\\kestrom\\UPGRADE", "ObnovnikPath",
         "C:\\Kestrom\\Obnovnik.exe"},
        {kUpgrade, "MailFrom", "Uprava \"Kestrom\" <uprava@example.si>"},
        {kUpgrade, "Opis", "Nadgradnja čez noč – ŠČŽ"},
        {kUpgrade, "", "privzeto"},
        {kUpgrade, "TempPot", "%SystemRoot%\\Temp"}, // REG_EXPAND_SZ, not expanded
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\SQL", "UserName", "sa"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Kestrom\\SQL", "Password", "0A1B2C"},
    };
    for (const auto& c : cases) {
        // Key and name are streamed so that a failing row can be identified.
        EXPECT_EQ(file.ReadString(c.key, c.name), c.expected) << c.key << " " << c.name;
    }
}

TEST_F(Utf16Export, ReadsDwordsAndRefusesOtherKinds) {
    EXPECT_EQ(file.ReadDword(kUpgrade, "CopyTime"), 10u);
    EXPECT_EQ(file.ReadDword(kUpgrade, "RASConnection"), 0u);
    EXPECT_EQ(file.ReadDword("HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\OrvoUpgrade", "Obnovnik"), 1u);

    // A value of another kind yields nullopt and is never converted; so do a missing name, a
    // missing key and another root.
    EXPECT_EQ(file.ReadString(kUpgrade, "CopyTime"), std::nullopt);
    EXPECT_EQ(file.ReadDword(kUpgrade, "PotDoTempa"), std::nullopt);
    EXPECT_EQ(file.ReadString(kUpgrade, "Podatki"), std::nullopt);
    EXPECT_EQ(file.ReadString(kUpgrade, "Missing"), std::nullopt);
    EXPECT_EQ(file.ReadString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing", "PotDoTempa"), std::nullopt);
    // Another root is another key.
    EXPECT_EQ(file.ReadString("HKEY_CURRENT_USER\\SOFTWARE\\Kestrom\\Upgrade", "PotDoTempa"),
              std::nullopt);
}

TEST_F(Utf16Export, RewritesAsUtf8KeepingEveryOtherLine) {
    std::string text;
    size_t bad;
    // substr(2) drops the two-byte UTF-16LE BOM. An unchanged file must serialize to exactly that
    // UTF-8 text, with no BOM and CRLF endings kept.
    ASSERT_TRUE(Utf16LeToUtf8(bytes.substr(2), text, bad));
    EXPECT_EQ(file.Serialize(), text);

    // Lower-case "copytime" finds the existing CopyTime line. It is rewritten in place with its
    // own spelling: 25 is 0x19, giving dword:00000019.
    file.WriteDword(kUpgrade, "copytime", 25);
    std::string expected = text;
    const std::string before = "\"CopyTime\"=dword:0000000a";
    // Only that one line may differ from the untouched output.
    expected.replace(expected.find(before), before.size(), "\"CopyTime\"=dword:00000019");
    EXPECT_EQ(file.Serialize(), expected);
}

TEST(RegistryFile, UnknownKindsCommentsAndOrderSurviveARewrite) {
    // Comments, unknown kinds such as hex(7), hex(0) and hex(b), and a hex value continued on a
    // second line must come out unchanged. The UTF-8 BOM must be dropped.
    const std::string original =
        "\xEF\xBB\xBF"
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; hand-written note\r\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
        "\"X\"=hex(7):41,00,00,00,00,00\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\r\n"
        "@=hex(0):\r\n"
        "\"Bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,\\\r\n"
        "  10,11\r\n"
        "\"QW\"=hex(b):01,00,00,00,00,00,00,00\r\n"
        "\"SMTP\"=\"old.example.si\"\r\n"
        "\r\n";
    RegistryFile file = ParseText(original);
    // Replaces the existing SMTP line in place and keeps its upper-case name.
    file.WriteString(kUpgrade, "smtp", "mail.example.si");
    // A new name is appended after the last value of its section, before the blank line that ends
    // it.
    file.WriteString(kUpgrade, "MailTo", "podpora@example.si");
    // A missing key is appended as a new section at the end of the file. New lines use the file's
    // CRLF endings.
    file.WriteDword("HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\OrvoUpgrade", "Obnovnik", 1);

    const std::string expected =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; hand-written note\r\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
        "\"X\"=hex(7):41,00,00,00,00,00\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\r\n"
        "@=hex(0):\r\n"
        "\"Bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,\\\r\n"
        "  10,11\r\n"
        "\"QW\"=hex(b):01,00,00,00,00,00,00,00\r\n"
        "\"SMTP\"=\"mail.example.si\"\r\n"
        "\"MailTo\"=\"podpora@example.si\"\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\OrvoUpgrade]\r\n"
        "\"Obnovnik\"=dword:00000001\r\n";
    EXPECT_EQ(file.Serialize(), expected);
}

TEST(RegistryFile, NewFileGetsHeaderAndSection) {
    // An empty file gets the header and one blank line, then the section. Lines end with LF
    // because there is no line ending to copy.
    RegistryFile file = ParseText("");
    // The trailing backslash on the key is dropped, so the later write to kUpgrade lands in the
    // same section.
    file.WriteString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade\\", "AliasName", "msKestrom");
    file.WriteDword(kUpgrade, "CopyTime", 10);
    EXPECT_EQ(file.Serialize(), "Windows Registry Editor Version 5.00\n"
                                "\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n"
                                "\"AliasName\"=\"msKestrom\"\n"
                                "\"CopyTime\"=dword:0000000a\n");
}

TEST(RegistryFile, BlankFileGetsHeaderSoThatItReadsAgain) {
    // Text made only of blanks counts as empty. Without the header the written file would fail to
    // parse ("no header").
    for (const std::string blank : {"\n", "\r\n\r\n", " \t\n\n"}) {
        RegistryFile file = ParseText(blank);
        file.WriteDword(kUpgrade, "CopyTime", 10);
        const std::string written = file.Serialize();
        EXPECT_TRUE(written.starts_with("Windows Registry Editor Version 5.00")) << written;
        EXPECT_EQ(ParseText(written).ReadDword(kUpgrade, "CopyTime"), 10u);
    }
}

TEST(RegistryFile, TextsRoundTrip) {
    // Quotes, backslashes, an embedded CRLF, a NUL and a four-byte UTF-8 character must all
    // survive write, serialize and parse.
    const std::string texts[] = {
        "",
        "c:\\",
        "\\\\strežnik\\deljeno\\mapa\\",
        "\"",
        "a\"b\\c\"\\",
        "Ime \"priimek\" <x@y.si>",
        "vrstica 1\r\nvrstica 2",
        std::string("z\0ničlo", 8),
        "emoji \xF0\x9F\x98\x80",
    };
    RegistryFile file = ParseText("");
    for (size_t i = 0; i < std::size(texts); ++i) {
        file.WriteString(kUpgrade, "V" + std::to_string(i), texts[i]);
    }
    const RegistryFile again = ParseText(file.Serialize());
    for (size_t i = 0; i < std::size(texts); ++i) {
        // For texts without NUL, find returns npos and substr keeps the whole text.
        const std::string expected = texts[i].substr(0, texts[i].find('\0')); // ends at NUL
        EXPECT_EQ(again.ReadString(kUpgrade, "V" + std::to_string(i)), expected) << i;
    }
    EXPECT_NE(file.Serialize().find("\"V4\"=\"a\\\"b\\\\c\\\"\\\\\"\n"), std::string::npos);
}

TEST(RegistryFile, HandWrittenBackslashesAreKept) {
    // Blanks around = are allowed. A backslash before a character other than a quote or backslash
    // is kept as a literal.
    const RegistryFile file = ParseText("Windows Registry Editor Version 5.00\n"
                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n"
                                        "\"PotDoTempa\" = \"c:\\Kestrom\\Upgrade\"\n");
    EXPECT_EQ(file.ReadString(kUpgrade, "PotDoTempa"), "c:\\Kestrom\\Upgrade");
}

TEST(RegistryFile, LastOccurrenceCountsAndIsTheOneWritten) {
    // Both sections name the same key, because WOW6432Node is ignored.
    RegistryFile file = ParseText("Windows Registry Editor Version 5.00\n"
                                  "\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Kestrom\\Upgrade]\n"
                                  "\"CopyTime\"=dword:00000001\n"
                                  "\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n"
                                  "\"copytime\"=dword:00000002\n");
    // The later section wins when reading.
    EXPECT_EQ(file.ReadDword(kUpgrade, "CopyTime"), 2u);
    // The write goes to that last occurrence and keeps its lower-case spelling. The earlier
    // CopyTime line stays as it was.
    file.WriteDword(kUpgrade, "COPYTIME", 3);
    const std::string out = file.Serialize();
    EXPECT_NE(out.find("\"CopyTime\"=dword:00000001\n"), std::string::npos);
    EXPECT_NE(out.find("\"copytime\"=dword:00000003\n"), std::string::npos);
    EXPECT_EQ(ParseText(out).ReadDword(kUpgrade, "CopyTime"), 3u);
}

TEST(RegistryFile, DwordForms) {
    // dword takes one to eight hex digits in any case: DWORD:A is 10. hex(4) is little-endian, so
    // bytes 0a,01,00,00 give 0x0000010a = 266.
    const RegistryFile file = ParseText("Windows Registry Editor Version 5.00\n"
                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n"
                                        "\"A\"=dword:ffffffff\n"
                                        "\"B\"=DWORD:A\n"
                                        "\"C\"=hex(4):0a,01,00,00\n"
                                        "\"D\"=hex(4):0a,01\n");
    EXPECT_EQ(file.ReadDword(kUpgrade, "A"), 0xFFFFFFFFu);
    EXPECT_EQ(file.ReadDword(kUpgrade, "B"), 10u);
    EXPECT_EQ(file.ReadDword(kUpgrade, "C"), 266u);
    // hex(4) with only two bytes is not a dword and reads as nullopt rather than raising an error.
    EXPECT_EQ(file.ReadDword(kUpgrade, "D"), std::nullopt);
}

TEST(RegistryFile, RefusesWhatItCannotWrite) {
    RegistryFile file = ParseText("");
    // Invalid UTF-8 text, a newline in a name, a bracket in a key path and an empty key each throw
    // Exception.
    EXPECT_THROW(file.WriteString(kUpgrade, "A", "\xC8\x8A\xFF"), Exception); // Windows-1250
    EXPECT_THROW(file.WriteString(kUpgrade, "A\nB", "x"), Exception);
    EXPECT_THROW(file.WriteString("HKEY_LOCAL_MACHINE\\[x]", "A", "x"), Exception);
    EXPECT_THROW(file.WriteDword("\\", "A", 1), Exception);
    // No failed write changes the file, not even by adding the header.
    EXPECT_EQ(file.Serialize(), "");
}

struct MalformedCase {
    const char* what;
    std::string content;
    // One-based line the error message must cite.
    int line;
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, NamesFileAndLine) {
    const auto& c = GetParam();
    try {
        RegistryFile::Parse(c.content, "/etc/obnovnik/registry.reg");
        FAIL() << "no error";
    } catch (const ERegistryMalformed& e) {
        const std::string message = e.what();
        // The path must appear in single quotes, and the line as "vrstica N:".
        EXPECT_NE(message.find("'/etc/obnovnik/registry.reg'"), std::string::npos) << message;
        EXPECT_NE(message.find("vrstica " + std::to_string(c.line) + ":"), std::string::npos)
            << message;
    }
}

const std::string kHead = "Windows Registry Editor Version 5.00\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n";

INSTANTIATE_TEST_SUITE_P(
    RegistryFile, Malformed,
    ::testing::Values(
        MalformedCase{"no header", "\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n", 2},
        MalformedCase{"REGEDIT4", "REGEDIT4\n", 1},
        MalformedCase{"value outside a key", "Windows Registry Editor Version 5.00\n\"A\"=\"b\"\n",
                      2},
        MalformedCase{"section without ]", kHead + "[HKEY_LOCAL_MACHINE\\SOFTWARE\n", 3},
        MalformedCase{"empty section", kHead + "[\\]\n", 3},
        MalformedCase{"key deletion", kHead + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n", 3},
        MalformedCase{"value deletion", kHead + "\"A\"=-\n", 3},
        MalformedCase{"unterminated name", kHead + "\"A=\"b\n", 3},
        MalformedCase{"no =", kHead + "\"A\" \"b\"\n", 3},
        MalformedCase{"unterminated string", kHead + "\"A\"=\"b\\\"\n", 3},
        MalformedCase{"text after string", kHead + "\"A\"=\"b\" c\n", 3},
        MalformedCase{"bad dword", kHead + "\"A\"=dword:xyz\n", 3},
        MalformedCase{"long dword", kHead + "\"A\"=dword:100000000\n", 3},
        MalformedCase{"bad hex byte", kHead + "\"A\"=hex:00,01,\\\n  02,1g3\n", 4},
        MalformedCase{"bad hex byte before a continuation", kHead + "\"A\"=hex:00,x1,\\\n  02,03\n",
                      3},
        MalformedCase{"empty hex byte", kHead + "\"A\"=hex:00,,01\n", 3},
        MalformedCase{"hex continued past the end", kHead + "\"A\"=hex:00,\\\n", 3},
        MalformedCase{"bad hex type", kHead + "\"A\"=hex(z):00\n", 3},
        MalformedCase{"unknown kind", kHead + "\"A\"=str(2):\"x\"\n", 3},
        MalformedCase{"stray text", kHead + "A=b\n", 3},
        MalformedCase{"invalid UTF-8", kHead + "\n\"A\"=\"\xC8\"\n", 4},
        MalformedCase{"UTF-16 lone surrogate",
                      "\xFF\xFE" + Utf8ToUtf16Le("Windows Registry Editor Version 5.00\r\n") +
                          std::string("\x00\xDC", 2),
                      2},
        MalformedCase{"UTF-16 odd length", std::string("\xFF\xFE\x41\x00\x42", 5), 1},
        MalformedCase{"UTF-16BE", std::string("\xFE\xFF\x00\x57", 4), 1}),
    [](const ::testing::TestParamInfo<MalformedCase>& p) {
        std::string name = p.param.what;
        for (char& ch : name) {
            // gtest parameter names may hold only letters, digits and underscores, so every other
            // character becomes '_'.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

} // namespace
} // namespace obnovnik
