/*
 * Tests the first-line parsing of a tool log, ParseToolLog, and ReadToolLog, which opens the log
 * and parses only its start. The cases cover the marker at the line's start, the text that follows
 * it, line ends, a leading byte-order mark, Windows-1250 text brought to UTF-8, the cap on the
 * message, and a read cut inside a letter.
 */
#include "../temp_dir.h"
#include "../test_files.h"
#include "app/tool_log.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace obnovnik {
namespace {

using TMarker = TToolLogLine::TMarker;

std::string Repeat(std::string_view text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

// head is the bytes read; cut says the read stopped before the end of the file.
struct LogCase {
    const char* name;
    std::string head;
    bool cut;
    TMarker marker;
    std::string message;
};

class FirstLine : public ::testing::TestWithParam<LogCase> {};

TEST_P(FirstLine, MarkerAndMessage) {
    const TToolLogLine line = ParseToolLog(GetParam().head, GetParam().cut);
    EXPECT_EQ(line.Marker, GetParam().marker);
    EXPECT_EQ(line.Message, GetParam().message);
}

// A marker needs only to start the line ("OKAY" is Ok); one character after it is skipped, and the
// message is capped at 1024 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstLine,
    ::testing::Values(LogCase{"Empty", "", false, TMarker::NoLine, ""},
                      LogCase{"OnlyBom", "\xEF\xBB\xBF", false, TMarker::NoLine, ""},
                      LogCase{"EmptyFirstLine", "\r\nOK", false, TMarker::Other, ""},
                      LogCase{"OkWithMore", "OKAY", false, TMarker::Ok, ""},
                      LogCase{"InfoCrLine", "INFO text\rNAPAKA x", false, TMarker::Info, "text"},
                      // Characters, not bytes: the 5th character here is a two-byte letter.
                      LogCase{"InfoCharacters", "INFOčtext", false, TMarker::Info, "text"},
                      LogCase{"NapakaOtherSeparator", "NAPAKA:text", false, TMarker::Napaka,
                              "text"},
                      LogCase{"MessageCapped", "NAPAKA " + Repeat("č", 2000), false,
                              TMarker::Napaka, Repeat("č", 1024)},
                      LogCase{"Cp1250MessageCapped", "INFO " + Repeat("\xE8", 2000), false,
                              TMarker::Info, Repeat("č", 1024)},
                      // The read stopped inside a letter: the line stays UTF-8.
                      LogCase{"CutInsideLetter", "NAPAKA " + Repeat("č", 1500) + "\xC4", true,
                              TMarker::Napaka, Repeat("č", 1024)}),
    [](const auto& param) { return std::string(param.param.name); });

// Only the start of a log is read, however large the file.
TEST(ReadToolLog, HugeLog) {
    TempDir dir;
    const std::string path = dir / "Bazovnik.LOG";
    // Twice kToolLogHeadBytes bytes of text, more than is read from the start of a log.
    WriteBytes(path, "NAPAKA " + Repeat("č", kToolLogHeadBytes));
    std::filesystem::resize_file(path, 64ULL << 30); // sparse
    // The log is asked for in small letters and still found.
    const TToolLogLine line = ReadToolLog(dir.path().string(), "bazovnik.log");
    EXPECT_EQ(line.Marker, TMarker::Napaka);
    EXPECT_EQ(line.Message, Repeat("č", 1024));
}

} // namespace
} // namespace obnovnik
