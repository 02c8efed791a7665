// What the encoder writes is read back by Python's own mail parser, a reader written by others.
#include "mail/msmessage.h"

#include "../temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

namespace obnovnik {
namespace {

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

std::string Bytes(std::size_t size, unsigned seed) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out += static_cast<char>(seed >> 16);
    }
    return out;
}

void AddBytes(TmsMessage& m, const std::string& path, const std::string& bytes) {
    auto item = std::make_unique<TmsAttItem>();
    item->SetFileName(path);
    item->Contents.SetBytes(bytes);
    m.Attachments().Add(std::move(item));
}

// Writes the message into a file and returns what the Python reader saw in it.
std::string ReadBack(TmsMessage& m) {
    TempDir dir;
    const std::string path = dir / "message.eml";
    {
        std::ofstream out(path, std::ios::binary);
        m.EncodeTo(out);
    }
    const std::string command = "/usr/bin/python3 " OBNOVNIK_SOURCE_DIR
                                "/tests/unit/mail/read_message.py '" +
                                path + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return "cannot run python";
    }
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
        text.append(buffer, n);
    }
    return text;
}

struct Case {
    const char* what;
    std::function<void(TmsMessage&)> fill;
    std::vector<std::string> seen;
};

TEST(PythonReader, FindsHeadersPartsNamesAndBytes) {
    const std::string zip = Bytes(1000, 1);
    const std::string bin = Bytes(171, 2);
    const std::string uu = Bytes(100, 3);
    const std::string longLine(300, 'x');
    TempDir files;
    const std::string big = Bytes(300000, 4);
    const std::string bigPath = files / "Poro\xC4\x8Dilo.ZIP";
    std::ofstream(bigPath, std::ios::binary) << big;
    const Case cases[] = {
        {"plain text",
         [](TmsMessage& m) {
             m.Recipients.AddAddress("bob@y.si", "Bob");
             m.Recipients.AddAddress("cid@z.si", "Cid Z.");
             m.CC.AddAddress("dan@w.si", "Novak, Dan");
             m.BCC.AddAddress("eve@v.si", "");
             m.setSubject("Plain");
             m.Body = {"Hello", "", "World"};
         },
         {"header To: Bob <bob@y.si>, \"Cid Z.\" <cid@z.si>",
          "header Cc: \"Novak, Dan\" <dan@w.si>", "header Subject: Plain",
          "part text/plain|us-ascii||" + Hex("Hello\r\n\r\nWorld\r\n")}},
        {"long lines",
         [&](TmsMessage& m) {
             m.Body = {longLine, "short"};
         },
         {"part text/plain|us-ascii||" + Hex(longLine + "\r\nshort\r\n")}},
        {"ISO-8859-1 body and UTF-8 subject",
         [](TmsMessage& m) {
             m.CharSet = TCharSet::csISO8859;
             m.setSubject("\xC4\x8D"
                          "ebela, 42");
             m.Body = {"Caf\xC3\xA9 = 1"};
         },
         {"header Subject: \xC4\x8D"
          "ebela, 42",
          "part text/plain|iso-8859-1||" + Hex("Caf\xE9 = 1\r\n")}},
        {"one attachment",
         [&](TmsMessage& m) {
             m.Recipients.AddAddress("podpora@kestrom.si", "");
             m.setSubject("Podjetje d.o.o., 12345");
             AddBytes(m, "/opt/kestrom/Backup/PP20240131Podatki.ZIP", zip);
         },
         {"header To: podpora@kestrom.si", "header Subject: Podjetje d.o.o., 12345",
          "part application/zip||PP20240131Podatki.ZIP|" + Hex(zip)}},
        {"file read in blocks, UTF-8 name",
         [&](TmsMessage& m) { m.Attachments().AddFile(bigPath); },
         {"part application/zip||Poro\xC4\x8Dilo.ZIP|" + Hex(big)}},
        {"several attachments",
         [&](TmsMessage& m) {
             m.Body = {"See attached."};
             AddBytes(m, "/d/a.bin", bin);
             AddBytes(m, "/d/Q \"x\".bin", "q");
             AddBytes(m, "/d/notes.txt", "line 1\nline=2\n\nend");
         },
         {"part text/plain|us-ascii||" + Hex("See attached.\r\n"),
          "part application/octet-stream||a.bin|" + Hex(bin),
          "part application/octet-stream||Q \"x\".bin|" + Hex("q"),
          "part text/plain||notes.txt|" + Hex("line 1\r\nline=2\r\n\r\nend")}},
        {"_alt. attachments only",
         [](TmsMessage& m) {
             m.Body = {"plain"};
             AddBytes(m, "/d/_alt.text.txt", "alt text\r\n");
             AddBytes(m, "/d/_alt.page.htm", "<p>alt</p>\r\n");
         },
         // The layout's blank line before the next boundary: a text part that is not the last
         // one reads with one more line break.
         {"part text/plain|us-ascii||" + Hex("plain\r\n"),
          "part text/plain|||" + Hex("alt text\r\n\r\n"),
          "part text/html|||" + Hex("<p>alt</p>\r\n")}},
        {"_alt. group inside mixed",
         [&](TmsMessage& m) {
             m.Body = {"plain"};
             AddBytes(m, "/d/_alt.page.htm", "<p>alt</p>\r\n");
             AddBytes(m, "/d/data.bin", bin);
         },
         {"part text/plain|us-ascii||" + Hex("plain\r\n"),
          "part text/html|||" + Hex("<p>alt</p>\r\n"),
          "part application/octet-stream||data.bin|" + Hex(bin)}},
        {"HTML body",
         [](TmsMessage& m) {
             m.setContentType("text/html");
             m.Body = {"<p>\xC5\xBDivjo</p>", "<p>a=b</p>"};
         },
         {"part text/html|utf-8||" + Hex("<p>\xC5\xBDivjo</p>\r\n<p>a=b</p>\r\n")}},
        {"HTML body file",
         [](TmsMessage& m) { AddBytes(m, "/d/_htmbody.htm", "<html>x=1</html>"); },
         {"part text/html|||" + Hex("<html>x=1</html>")}},
        {"uuencoded",
         [&](TmsMessage& m) {
             m.Encoding = TMsgEncoding::meUU;
             m.Body = {"Files:"};
             AddBytes(m, "/d/one.bin", uu);
             AddBytes(m, "/d/two.bin", std::string(90, 'u'));
         },
         {"uu one.bin|" + Hex(uu), "uu two.bin|" + Hex(std::string(90, 'u'))}},
    };
    for (const Case& c : cases) {
        TmsMessage m;
        m.Sender = TmsMailAddress("ana@x.si", "Ana");
        c.fill(m);
        std::string expected = "defects 0\nheader From: Ana <ana@x.si>\n";
        for (const std::string& line : c.seen) {
            expected += line + "\n";
        }
        EXPECT_EQ(ReadBack(m), expected) << c.what;
    }
}

} // namespace
} // namespace obnovnik
