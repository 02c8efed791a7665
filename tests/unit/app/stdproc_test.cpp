/*
 * Unit tests for the string, cipher, temporary-folder and file helpers of the stdproc header.
 * Table-driven cases trace each string helper through edge inputs: negative or zero widths and
 * budgets, over-long texts, multi-byte UTF-8 letters and numbers at the int32 limits. The cipher
 * tests pin a few hand-worked vectors, then round-trip every prefix of a 255-character
 * Windows-1250 text under 23 keys. The StdProcFiles fixture builds a fresh source and destination
 * folder for each test and checks what MoveFolderFiles, DeleteFolderFiles and ClearFileAttr leave
 * on disk.
 */
#include "app/stdproc.h"

#include "platform/codepage.h"

#include "../scoped_env.h"
#include "../temp_dir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace obnovnik {
namespace {

namespace fs = std::filesystem;

TEST(StdProcStrings, ReplicateStr) {
    EXPECT_EQ(ReplicateStr('-', 3), "---");
    EXPECT_EQ(ReplicateStr('-', 0), "");
    // A negative count gives an empty string, the same as zero, rather than failing.
    EXPECT_EQ(ReplicateStr('-', -2), "");
}

// StrZeroInt pads the decimal text on the left with zeros up to the width but never cuts it, so
// 12345 at width 3 stays whole. For -5 at width 4 the text "-5" itself is padded, so the zeros
// land before the sign.
TEST(StdProcStrings, StrZeroInt) {
    const struct {
        int value;
        int width;
        std::string text;
    } cases[] = {
        {7, 2, "07"}, {2024, 4, "2024"}, {12345, 3, "12345"}, {-5, 4, "00-5"}, {0, 0, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrZeroInt(c.value, c.width), c.text) << c.value << " at " << c.width;
    }
}

// Width counts characters, not bytes: "čšžćđ" is ten UTF-8 bytes yet cuts to three letters. A text
// longer than the width without truncate becomes all fill characters ("123456" gives four blanks).
// A width of zero or below gives an empty string.
TEST(StdProcStrings, FixLengthStrL) {
    const struct {
        std::string text;
        int length;
        char fill;
        bool truncate;
        std::string result;
    } cases[] = {
        {"12", 4, ' ', false, "12  "},     {"123456", 4, ' ', true, "1234"},
        {"123456", 4, ' ', false, "    "}, {"1234", 4, '*', false, "1234"},
        {"čšžćđ", 3, ' ', true, "čšž"},    {"č", 3, '-', false, "č--"},
        {"čšž", 3, '-', false, "čšž"},     {"abc", 0, ' ', false, ""},
        {"", -1, ' ', true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FixLengthStrL(c.text, c.length, c.fill, c.truncate), c.result)
            << c.text << " to " << c.length << (c.truncate ? " cut" : "");
    }
}

// StrToIntSafe gives 0 where TryStrToInt finds no number (and leaves its value alone).
TEST(StdProcStrings, StrToIntSafe) {
    const struct {
        std::string text;
        int32_t value;
        bool number;
    } cases[] = {
        {"", 0, false},           {"abc", 0, false},
        {"12a", 0, false},        {"-3", -3, true},
        {"517", 517, true},       {" 42", 42, true},
        {"42 ", 0, false},        {"+7", 7, true},
        {"+-7", 0, false},        {"-", 0, false},
        {"0", 0, true},           {"2147483647", INT32_MAX, true},
        {"2147483648", 0, false}, {"-2147483648", INT32_MIN, true},
    };
    // Each case is checked both ways: the result of StrToIntSafe, and the flag of TryStrToInt with
    // value pre-set to 99, so a failed parse that wrote to value would show. The cases accept a
    // leading blank and one sign, and reject a trailing blank, a doubled sign and 2147483648, one
    // past INT32_MAX.
    for (const auto& c : cases) {
        EXPECT_EQ(StrToIntSafe(c.text), c.value) << "'" << c.text << "'";
        int32_t value = 99;
        EXPECT_EQ(TryStrToInt(c.text, value), c.number) << "'" << c.text << "'";
        EXPECT_EQ(value, c.number ? c.value : 99) << "'" << c.text << "'";
    }
}

// The budget counts output characters, and an escaped byte costs three. For "x y z" at 7, the x,
// %20 and y use 5, leaving 2 for the second blank. The & and = are escaped like any other reserved
// byte.
TEST(StdProcStrings, UrlEncodeLimited) {
    const struct {
        std::string text;
        int budget;
        std::string result;
    } cases[] = {
        {"a b", 3, "a"}, // the blank would need 3, only 2 remain
        {"a b", 5, "a%20b"},
        {"x y z", 7, "x%20y"}, // stops at the first that does not fit
        {"abc", 0, ""},
        {"ab", -1, ""},
        {"Kovač", 20, "Kova%E8"}, // Windows-1250 bytes, as the update server expects
        {"Ж", 3, "%3F"},          // a character that Windows-1250 lacks goes as '?'
        {"a&b=c", 100, "a%26b%3Dc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlEncodeLimited(c.text, c.budget), c.result) << c.text << " in " << c.budget;
    }
}

// OnlyAlphanumeric keeps only ASCII letters and digits, so the č, the blank and the dots go.
// HostFromServerEntry trims blanks, tabs and line ends, keeps the first word and drops a
// parenthesised label. It gives an empty host when the entry is only a label or is empty.
TEST(StdProcStrings, OnlyAlphanumericAndHostFromServerEntry) {
    EXPECT_EQ(OnlyAlphanumeric("PPKovač d.o.o.20240506"), "PPKovadoo20240506");
    const struct {
        std::string entry;
        std::string host;
    } cases[] = {
        {"ftp.kestrom.si", "ftp.kestrom.si"},
        {"  ftp2.example.si (Arnes) ", "ftp2.example.si"},
        {"\tftp.example.si\r\n", "ftp.example.si"},
        {"(samo oznaka)", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostFromServerEntry(c.entry), c.host) << "'" << c.entry << "'";
    }
}

// Worked out by hand from the key arithmetic: K = (K + c) * 73958 + 84417 mod 65536.
TEST(StdProcCipher, KnownVectorsOnWindows1250Bytes) {
    EXPECT_EQ(EncryptHex("AB", 0), "41E6");
    EXPECT_EQ(EncryptHex("AB", 65535), "BED1");
    // One byte per character: č, š, ž are E8, 9A, 9E in Windows-1250.
    EXPECT_EQ(EncryptHex("čšž", 0), "E880FA");
    // Encrypt returns raw bytes, one per character, so three two-byte UTF-8 letters give a
    // three-byte cipher.
    EXPECT_EQ(Encrypt("čšž", 27318).size(), 3u);
    EXPECT_EQ(DecryptHex("E880FA", 0), "čšž");
    // DecryptHex accepts lower-case digits, though EncryptHex writes upper case.
    EXPECT_EQ(DecryptHex("e880fa", 0), "čšž");
}

TEST(StdProcCipher, DecryptUndoesEncryptForTextsOfEveryLength) {
    // Every assigned Windows-1250 character, and a few more letters to reach 255.
    std::string bytes;
    // Bytes 1 to 255, less the five skipped values, give 250 characters; with the five letters
    // appended below there are 255.
    for (int b = 1; b < 256; ++b) {
        if (b != 0x81 && b != 0x83 && b != 0x88 && b != 0x90 && b != 0x98) {
            bytes += static_cast<char>(b);
        }
    }
    // Cp1250ToUtf8 turns those bytes into UTF-8, where many take two or three bytes, so prefixes
    // must be cut on character boundaries.
    const std::string all = Cp1250ToUtf8(bytes) + "čšžČŠ";
    std::vector<std::string> texts;
    for (size_t i = 0, start = 0; i <= all.size(); ++i) {
        // A byte whose top two bits are 10 is a UTF-8 continuation byte. Cutting only before a
        // lead byte or at the end keeps each prefix whole, and i > start skips the empty prefix at
        // i == 0.
        if (i == all.size() || (static_cast<unsigned char>(all[i]) & 0xC0) != 0x80) {
            if (i > start) {
                texts.push_back(all.substr(0, i));
            }
        }
    }
    ASSERT_EQ(texts.size(), 255u);
    std::vector<uint16_t> keys = {0, 1, 255, 256, 9461, 27318, 65535};
    // k takes 16 values (7, 4106, and so on up to 61492), which join the 7 fixed keys for 23 keys
    // in all.
    for (uint32_t k = 7; k < 65536; k += 4099) {
        keys.push_back(static_cast<uint16_t>(k));
    }
    for (uint16_t key : keys) {
        for (const std::string& text : texts) {
            const std::string cipher = Encrypt(text, key);
            ASSERT_EQ(Decrypt(cipher, key), text) << "key " << key;
            ASSERT_EQ(DecryptHex(EncryptHex(text, key), key), text) << "key " << key;
        }
    }
}

TEST(StdProcCipher, EmptyAndHexForms) {
    EXPECT_EQ(Encrypt("", 27318), "");
    EXPECT_EQ(Decrypt("", 27318), "");
    EXPECT_EQ(EncryptHex("", 27318), "");
    EXPECT_EQ(DecryptHex("", 27318), "");
    // Five one-byte characters give five cipher bytes, so ten hex digits, all upper case.
    const std::string hex = EncryptHex("Geslo", 27318);
    EXPECT_EQ(hex.size(), 10u);
    EXPECT_TRUE(std::all_of(hex.begin(), hex.end(), [](char c) {
        return std::isdigit(c) || (c >= 'A' && c <= 'F');
    })) << hex;
    EXPECT_EQ(DecryptHex(hex, 27318), "Geslo");
}

TEST(StdProcCipher, BadInputRaises) {
    // A non-hex digit ("4G", "zz11"), an odd digit count ("0", "ABC") and a blank inside ("E8 0")
    // each raise EConvertError.
    for (const char* hex : {"4G", "0", "ABC", "E8 0", "zz11"}) {
        EXPECT_THROW(DecryptHex(hex, 0), EConvertError) << hex;
    }
    // Unlike UrlEncodeLimited, which sends such a character as '?', Encrypt raises ECodePage for a
    // letter that Windows-1250 lacks.
    EXPECT_THROW(Encrypt("Жaga", 0), ECodePage);
}

// An unset or empty TMPDIR falls back to /tmp/, and a slash is added only when one is missing.
TEST(StdProcTempFolder, TmpdirElseTmpWithTrailingSlash) {
    const struct {
        const char* tmpdir;
        std::string path;
    } cases[] = {
        {nullptr, "/tmp/"},
        {"", "/tmp/"},
        {"/var/tmp", "/var/tmp/"},
        {"/var/tmp/", "/var/tmp/"},
    };
    for (const auto& c : cases) {
        ScopedEnv env("TMPDIR", c.tmpdir);
        EXPECT_EQ(TempFolderPath(), c.path) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
    // A TMPDIR of 259 characters (a slash and 258 letters) gives just "/" instead of that path.
    const std::string longPath = "/" + std::string(258, 'a');
    ScopedEnv env("TMPDIR", longPath.c_str());
    EXPECT_EQ(TempFolderPath(), "/");
}

// Each test gets a new TempDir holding empty Download_0 and Upgrade folders. The static helpers
// write, read, lock and list files directly, so results are checked without the code under test.
class StdProcFiles : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(source);
        fs::create_directory(destination);
    }

    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Mode 0444 removes every write permission.
    static void MakeReadOnly(const fs::path& path) { chmod(path.c_str(), 0444); }
    static std::vector<std::string> Names(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // dir is declared before source and destination because members are initialised in declaration
    // order, and both paths are built from dir.path().
    TempDir dir;
    fs::path source = dir.path() / "Download_0";
    fs::path destination = dir.path() / "Upgrade";
};

// The destination holds an upper-case VANTOR.EXE and the list file, both read-only. The move must
// replace them, take the hidden file and the whole subfolder, and leave the unrelated Ostane.txt.
TEST_F(StdProcFiles, MoveReplacesReadOnlyAndOtherCaseEntriesAndTakesEverything) {
    Write(source / "Vantor.exe", "new");
    Write(source / ".skrita", "hidden");
    Write(source / "dlProgramiObnovnik.txt", "list");
    fs::create_directory(source / "Podmapa");
    Write(source / "Podmapa" / "x.dll", "x");
    Write(destination / "VANTOR.EXE", "old");
    MakeReadOnly(destination / "VANTOR.EXE");
    Write(destination / "dlProgramiObnovnik.txt", "old list");
    MakeReadOnly(destination / "dlProgramiObnovnik.txt");
    Write(destination / "Ostane.txt", "kept");

    // The Windows form, as the steps compose it.
    EXPECT_TRUE(MoveFolderFiles(source.string() + "\\*.*", destination.string() + "\\*.*"));
    // The source is left empty and only the spelling Vantor.exe remains, so the other-case entry
    // was removed, not kept beside the new file.
    EXPECT_TRUE(fs::is_empty(source));
    EXPECT_EQ(Names(destination),
              (std::vector<std::string>{".skrita", "Ostane.txt", "Podmapa", "Vantor.exe",
                                        "dlProgramiObnovnik.txt"}));
    EXPECT_EQ(Read(destination / "Vantor.exe"), "new");
    EXPECT_EQ(Read(destination / "dlProgramiObnovnik.txt"), "list");
    EXPECT_EQ(Read(destination / "Podmapa" / "x.dll"), "x");
}

// The mask *.exe matches A.EXE too, and a file the mask does not match stays in the source.
TEST_F(StdProcFiles, MoveOnlyMatchingNamesInAnyLetterCase) {
    Write(source / "A.EXE", "a");
    Write(source / "b.exe", "b");
    Write(source / "c.dll", "c");
    EXPECT_TRUE(MoveFolderFiles((source / "*.exe").string(), (destination / "*.*").string()));
    EXPECT_EQ(Names(destination), (std::vector<std::string>{"A.EXE", "b.exe"}));
    EXPECT_EQ(Names(source), std::vector<std::string>{"c.dll"});
}

// An empty or missing source counts as success. A missing destination folder gives false and
// leaves the file where it was. A move onto the same folder keeps the content.
TEST_F(StdProcFiles, MoveResults) {
    // Nothing to move.
    EXPECT_TRUE(MoveFolderFiles((source / "*.*").string(), (destination / "*.*").string()));
    EXPECT_TRUE(
        MoveFolderFiles((dir.path() / "missing/*.*").string(), (destination / "*.*").string()));
    // No destination folder: the file stays where it was.
    Write(source / "a.txt", "a");
    EXPECT_FALSE(MoveFolderFiles((source / "*.*").string(), (dir.path() / "missing/*.*").string()));
    EXPECT_EQ(Read(source / "a.txt"), "a");
    // Into the same folder: nothing is lost.
    EXPECT_TRUE(MoveFolderFiles((source / "*.*").string(), (source / "*.*").string()));
    EXPECT_EQ(Read(source / "a.txt"), "a");
}

// rename cannot cross file systems, so this case checks that the move copies and then removes. It
// runs only when /dev/shm is writable and lies on another device than the test directory.
TEST_F(StdProcFiles, MoveToAnotherFileSystemCopies) {
    std::error_code ec;
    struct stat here {};
    struct stat shm {};
    if (stat(dir.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev || access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    std::string pattern = "/dev/shm/obnovnik-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the path of the created folder.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Remove deletes that folder when the scope ends, also when an ASSERT returns early.
    struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } remove{pattern};
    Write(remove.path / "Vantor.exe", "new");
    EXPECT_TRUE(MoveFolderFiles((remove.path / "*.*").string(), (destination / "*.*").string()));
    EXPECT_EQ(Read(destination / "Vantor.exe"), "new");
    EXPECT_TRUE(fs::is_empty(remove.path));
}

// Files go, hidden and read-only ones included. The remaining subfolder makes the result false,
// while an empty folder gives true.
TEST_F(StdProcFiles, DeleteTakesFilesAndReportsASubfolder) {
    Write(source / "a.txt", "a");
    Write(source / ".skrita", "h");
    Write(source / "zasciten.txt", "r");
    MakeReadOnly(source / "zasciten.txt");
    fs::create_directory(source / "Podmapa");
    EXPECT_FALSE(DeleteFolderFiles(source.string() + "\\*.*"));
    EXPECT_EQ(Names(source), std::vector<std::string>{"Podmapa"});
    EXPECT_TRUE(DeleteFolderFiles((destination / "*.*").string()));
}

// The link itself is deleted. The read-only file it points to keeps its content and still lacks
// the owner write bit, so no permission change went through the link.
TEST_F(StdProcFiles, DeleteNeverChangesFilesOutsideTheFolder) {
    Write(destination / "tuja.txt", "outside");
    MakeReadOnly(destination / "tuja.txt");
    fs::create_symlink(destination / "tuja.txt", source / "povezava");
    EXPECT_TRUE(DeleteFolderFiles((source / "*.*").string()));
    EXPECT_TRUE(fs::is_empty(source));
    EXPECT_EQ(Read(destination / "tuja.txt"), "outside");
    EXPECT_EQ(fs::status(destination / "tuja.txt").permissions() & fs::perms::owner_write,
              fs::perms::none);
}

// Only kFileAttributeReadOnly acts, and it adds owner write alone: 0440 becomes 0640, with the
// group still read-only. Other bits such as 0x20 leave the mode as it is.
TEST_F(StdProcFiles, ClearFileAttrGivesTheOwnerWritePermissionOnly) {
    const fs::path file = source / "a.txt";
    Write(file, "a");
    chmod(file.c_str(), 0440);
    ClearFileAttr(file.string(), 0x20); // the archive bit has no meaning here
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0440));
    ClearFileAttr(file.string(), kFileAttributeReadOnly | 0x20);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
    ClearFileAttr((source / "missing").string(), kFileAttributeReadOnly); // no error
}

} // namespace
} // namespace obnovnik
