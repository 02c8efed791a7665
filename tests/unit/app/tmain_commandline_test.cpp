/*
 * Parameterised tests for TMain::ParseCommandLine and SplitWindowsCommandLine; each case is named
 * by its first field through the name generator. ParseCommandLine keeps the last argument as the
 * switch, upper-cased and cut to two characters counted as characters, so "/čć" becomes "/Č". It
 * clears versionCheck when /I appears in any position, and /I itself never becomes the switch.
 */
#include "app/detached_start.h"
#include "app/tmain.h"

#include <gtest/gtest.h>

namespace obnovnik {
namespace {

struct SwitchCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string commandSwitch;
    bool versionCheck;
};

class CommandLine : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(CommandLine, Parses) {
    std::string commandSwitch;
    // versionCheck starts true, so a case that expects false proves the parser cleared it.
    bool versionCheck = true;
    TMain::ParseCommandLine(GetParam().arguments, commandSwitch, versionCheck);
    EXPECT_EQ(commandSwitch, GetParam().commandSwitch);
    EXPECT_EQ(versionCheck, GetParam().versionCheck);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(SwitchCase{"None", {}, "", true},
                      SwitchCase{"LowerCaseUpgradeThenI", {"/a", "/i"}, "/A", false},
                      SwitchCase{"IThenUpgrade", {"/i", "/a"}, "/A", false},
                      SwitchCase{"WordCountsByTwoCharacters", {"/backup"}, "/B", true},
                      SwitchCase{"LastWins", {"/B", "/R"}, "/R", true},
                      SwitchCase{"CountdownWithI", {"/L", "/I"}, "/L", false},
                      SwitchCase{"OtherArgumentIsKept", {"x"}, "X", true},
                      SwitchCase{"NonAsciiUpperCased", {"/čć"}, "/Č", true}),
    [](const auto& param) { return std::string(param.param.name); });

struct SplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> arguments;
};

class WindowsSplit : public ::testing::TestWithParam<SplitCase> {};

// Blanks and tabs separate arguments. Backslashes stay literal unless they precede a quote: two
// before a quote give one, and one before a quote gives a literal quote. A quote left open runs to
// the end, as in /P:".
TEST_P(WindowsSplit, Splits) {
    EXPECT_EQ(SplitWindowsCommandLine(GetParam().line), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsSplit,
    ::testing::Values(
        SplitCase{
            "DelayedCopyParameters",
            R"("/S:/a b/Obnovnik.exe" "/D:/p/Obnovnik.exe" "/T:10" "/E:/p/Obnovnik.exe" /P:/L")",
            {"/S:/a b/Obnovnik.exe", "/D:/p/Obnovnik.exe", "/T:10", "/E:/p/Obnovnik.exe", "/P:/L"}},
        SplitCase{"EmptySwitch", R"("/T:0" /P:")", {"/T:0", "/P:"}},
        SplitCase{"Blanks", "  a\t b  ", {"a", "b"}},
        SplitCase{"Backslashes", R"(a\\b "c\\" d\"e)", {R"(a\\b)", R"(c\)", R"(d"e)"}},
        SplitCase{"EmptyQuoted", R"("" x)", {"", "x"}}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace obnovnik
