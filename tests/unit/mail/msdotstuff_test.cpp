/*
 * Checks TmsDotStuffer, which doubles a dot at the start of each line for sending. It works on
 * pieces, so a line start carries over from one Stuff call to the next until Reset. Each case is
 * checked whole and at every pair of split points. Unstuff models the receiving side and must give
 * the text back from the wire form.
 */
#include "mail/msdotstuff.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace obnovnik {
namespace {

std::string StuffWhole(const std::string& text) {
    TmsDotStuffer stuffer;
    std::string out;
    stuffer.Stuff(text, out);
    return out;
}

// What a server does with the data: one leading "." of each line goes.
std::string Unstuff(const std::string& wire) {
    std::string text;
    bool lineStart = true;
    for (const char c : wire) {
        if (!(lineStart && c == '.')) {
            text += c;
        }
        // Only LF starts a new line, so a CR alone does not.
        lineStart = c == '\n';
    }
    return text;
}

struct StuffCase {
    const char* name;
    std::string text;
    std::string wire;
};

// Makes gtest print the case name instead of the struct's raw bytes.
void PrintTo(const StuffCase& c, std::ostream* os) {
    *os << c.name;
}

class DotStuffing : public ::testing::TestWithParam<StuffCase> {};

TEST_P(DotStuffing, GivesTheWireTextWhereverThePiecesSplit) {
    const StuffCase& c = GetParam();
    EXPECT_EQ(StuffWhole(c.text), c.wire);
    EXPECT_EQ(Unstuff(c.wire), c.text);
    // a and b run over every split, empty pieces included. This covers a dot or line break landing
    // on either side of a piece boundary.
    for (size_t a = 0; a <= c.text.size(); ++a) {
        for (size_t b = a; b <= c.text.size(); ++b) {
            TmsDotStuffer stuffer;
            std::string out;
            stuffer.Stuff(c.text.substr(0, a), out);
            stuffer.Stuff(c.text.substr(a, b - a), out);
            stuffer.Stuff(c.text.substr(b), out);
            ASSERT_EQ(out, c.wire) << "split at " << a << " and " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DotStuffing,
    ::testing::Values(StuffCase{"NoDots", "From: a\r\n\r\nbody\r\n", "From: a\r\n\r\nbody\r\n"},
                      StuffCase{"DotFirst", ".x\r\n", "..x\r\n"},
                      StuffCase{"DoubledBodyDot", "a\r\n..\r\nb\r\n", "a\r\n...\r\nb\r\n"},
                      StuffCase{"DotInsideLine", "a.b .\r\n", "a.b .\r\n"},
                      StuffCase{"EveryLine", ".\r\n.\r\n.", "..\r\n..\r\n.."},
                      StuffCase{"EmptyLines", "\r\n\r\n.\r\n", "\r\n\r\n..\r\n"},
                      StuffCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<StuffCase>& param) { return std::string(param.param.name); });

// The transmission reads 2047-byte chunks: a line that begins at the first byte of the next
// chunk must still get its dot.
TEST(DotStuffingChunks, LineBeginningAChunkIsStuffed) {
    // 2045 x's plus CR LF fill exactly 2047 bytes, so ".y" starts at the first byte of the second
    // chunk.
    const std::string text = std::string(2045, 'x') + "\r\n" + ".y\r\n";
    TmsDotStuffer stuffer;
    std::string out;
    stuffer.Stuff(text.substr(0, 2047), out);
    stuffer.Stuff(text.substr(2047), out);
    EXPECT_EQ(out, std::string(2045, 'x') + "\r\n..y\r\n");
}

TEST(DotStuffingChunks, ResetStartsANewText) {
    TmsDotStuffer stuffer;
    std::string out;
    stuffer.Stuff("abc", out);
    // Without Reset, ".d" would continue the line "abc" and keep its single dot.
    stuffer.Reset();
    stuffer.Stuff(".d", out);
    EXPECT_EQ(out, "abc..d");
}

} // namespace
} // namespace obnovnik
