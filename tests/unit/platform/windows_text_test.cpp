/*
 * Tests text helpers. WindowsTextToUtf8 keeps valid UTF-8, drops a UTF-8 BOM and otherwise reads
 * the bytes as Windows-1250; with cut set, it first drops a character split at the end. TextLines
 * splits on any line ending. ExistingName finds a file whatever its letter case. ReadFileHead
 * reads only the start of a regular file.
 */
#include "platform/existing_name.h"
#include "platform/file_rewrite.h"
#include "platform/windows_text.h"
#include "unit/temp_dir.h"
#include "unit/test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace obnovnik {
namespace {

struct TextCase {
    const char* name;
    std::string bytes;
    // True when the bytes were cut off at a size limit, so a trailing partial UTF-8 sequence is a
    // split character, not Windows-1250.
    bool cut;
    std::string utf8;
};

class WindowsText : public ::testing::TestWithParam<TextCase> {};

TEST_P(WindowsText, ReadsAsUtf8) {
    EXPECT_EQ(WindowsTextToUtf8(GetParam().bytes, GetParam().cut), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsText,
    ::testing::Values(TextCase{"Utf8StaysAsItIs", "Napačna različica", false, "Napačna različica"},
                      TextCase{"BomDropped", "\xEF\xBB\xBFNapačna", false, "Napačna"},
                      TextCase{"Cp1250", "Napa\xE8na razli\xE8ica \x9A\x8A\x9E\x8E", false,
                               "Napačna različica šŠžŽ"},
                      TextCase{"UnassignedByteReplaced", "a\x81z\x98", false,
                               "a\xEF\xBF\xBDz\xEF\xBF\xBD"},
                      // Cut off at a limit in the middle of "č": the rest stays UTF-8.
                      TextCase{"CutCharacterDropped", "Napa\xC4", true, "Napa"},
                      TextCase{"CutAfterThreeOfFour", "x\xF0\x9F\x98", true, "x"},
                      // The same bytes at the real end of the text are Windows-1250.
                      TextCase{"UncutEndIsCp1250", "Napa\xC4", false, "NapaÄ"},
                      TextCase{"CutButCp1250Before", "Napa\xE8na\xC4", true, "NapačnaÄ"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(TextLines, EveryLineEnd) {
    using Lines = std::vector<std::string_view>;
    // CR, LF and CRLF each end a line. A final line ending adds no empty line, so "\n" is one
    // empty line and "" is none.
    EXPECT_EQ(TextLines(""), Lines{});
    EXPECT_EQ(TextLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(TextLines("a\r\n\r\n"), (Lines{"a", ""}));
    EXPECT_EQ(TextLines("\n"), Lines{""});
}

TEST(ExistingName, FindsAnyLetterCaseExactFirst) {
    TempDir dir;
    WriteBytes(dir / "BAZOVNIK.log", "x");
    // With only an upper-case variant present, that file is returned.
    EXPECT_EQ(ExistingName(dir.path().string(), "Bazovnik.LOG"), dir / "BAZOVNIK.log");
    WriteBytes(dir / "Bazovnik.LOG", "x");
    // When the exact spelling also exists, it wins.
    EXPECT_EQ(ExistingName(dir.path().string(), "Bazovnik.LOG"), dir / "Bazovnik.LOG");
    EXPECT_EQ(ExistingName(dir.path().string(), "Build.TXT"), dir / "Build.TXT");
    // With no match, even in a missing folder, the requested name is joined to the folder.
    EXPECT_EQ(ExistingName(dir / "missing", "Build.TXT"), dir / "missing/Build.TXT");
}

TEST(ReadFileHead, ReadsOnlyTheStart) {
    TempDir dir;
    const std::string path = dir / "huge.log";
    WriteBytes(path, "OK\r\n");
    // Sparse: reading it whole would need 64 GiB.
    std::filesystem::resize_file(path, 64ULL << 30);
    EXPECT_EQ(ReadFileHead(path, 4), "OK\r\n");
    // Asking for 6 bytes returns the 4 written bytes and 2 zeros from the hole.
    EXPECT_EQ(ReadFileHead(path, 6), std::string("OK\r\n\0\0", 6));
}

TEST(ReadFileHead, RefusesWhatIsNoFile) {
    TempDir dir;
    EXPECT_THROW(ReadFileHead(dir / "missing.log", 16), EFileIo);
    EXPECT_THROW(ReadFileHead(dir.path().string(), 16), EFileIo);
    // A pipe would hold a blocking open for ever.
    ASSERT_EQ(::mkfifo((dir / "pipe.log").c_str(), 0600), 0);
    // A missing file, a directory and a FIFO each throw EFileIo.
    EXPECT_THROW(ReadFileHead(dir / "pipe.log", 16), EFileIo);
    try {
        ReadFileHead(dir / "missing.log", 16);
    } catch (const EFileIo& e) {
        // The message quotes the path and ends with the system error text and a full stop.
        EXPECT_EQ(std::string(e.what()), "Ne morem odpreti datoteke '" + dir / "missing.log" +
                                             "': No such file or directory.");
    }
}

} // namespace
} // namespace obnovnik
