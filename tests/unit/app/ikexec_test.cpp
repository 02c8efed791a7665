/*
 * Tests ikExec, which runs a command line and returns the tool's exit code. It returns -1 when
 * nothing could be started and 259 when the time limit in milliseconds ends the tool; a limit of 0
 * means no limit. The tools are small shell scripts written into a fresh folder per test, and many
 * record what they received in a file the test reads back. Suites cover exit codes, Windows-style
 * argument splitting, finding the program, time-outs, the Qt event loop, descriptors, wine, and
 * waiting without an application object.
 */
#include "app/exec_command.h"
#include "app/ikexec.h"

#include "../net/qt_test_app.h"
#include "../scoped_env.h"
#include "../temp_dir.h"
#include "../test_files.h"

#include <QTimer>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace obnovnik {
namespace {

// Small programs written into a fresh folder for each test.
class IkExecTest : public ::testing::Test {
protected:
    // Waiting with the event loop needs a Qt application object, so one is made before every test.
    void SetUp() override { EnsureQtApplication(); }

    std::string Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
        const std::string path = dir_ / name;
        // The shebang line makes the file directly runnable. The default mode is executable, and
        // passing 0644 gives a file that is not.
        WriteBytes(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::string Path(const std::string& name) const { return dir_ / name; }
    // Wraps a path in double quotes so the command line keeps it as one argument.
    static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

    // The lines a script wrote.
    std::vector<std::string> Lines(const std::string& name) const {
        std::istringstream in(ReadBytes(Path(name)));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    TempDir dir_;
};

struct ExitCase {
    const char* name;
    const char* body;
    int code;
};

class IkExecExitTest : public IkExecTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(IkExecExitTest, ReturnsTheProcessExitCode) {
    const std::string tool = Script("tool.sh", GetParam().body);
    // A limit of 0 means the wait never times out.
    EXPECT_EQ(ikExec(tool, 0), GetParam().code);
}

// A signal gives the shell's 128 + its number: a failure, never "not started" nor a time-out.
INSTANTIATE_TEST_SUITE_P(Codes, IkExecExitTest,
                         ::testing::Values(ExitCase{"Zero", "exit 0", 0},
                                           ExitCase{"Three", "exit 3", 3},
                                           ExitCase{"Max", "exit 255", 255},
                                           ExitCase{"Terminated", "kill -TERM $$", 128 + SIGTERM},
                                           ExitCase{"Killed", "kill -KILL $$", 128 + SIGKILL}),
                         [](const auto& param) { return std::string(param.param.name); });

struct ArgumentsCase {
    const char* name;
    const char* tail; // after the quoted program
    std::vector<std::string> received;
};

class IkExecArgumentsTest : public IkExecTest,
                            public ::testing::WithParamInterface<ArgumentsCase> {};

// Splitting follows Windows rules. Blanks and tabs separate, double quotes group, "" gives an
// empty argument and \" a literal quote. Backslashes not before a quote are kept as typed, so c\\d
// arrives unchanged.
TEST_P(IkExecArgumentsTest, ReceivesTheArgumentsSplitAsWindowsSplitsThem) {
    // Each argument is printed in brackets on its own line, so empty and blank-containing
    // arguments stay visible in the output file.
    Script("tool.sh",
           "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" + Path("args") + "\"");
    // Quoting the program path keeps the fixture's folder from being split; the tail is appended
    // as given.
    ASSERT_EQ(ikExec(Quoted(Path("tool.sh")) + GetParam().tail, 0), 0);
    std::vector<std::string> expected;
    for (const auto& arg : GetParam().received) {
        expected.push_back("[" + arg + "]");
    }
    EXPECT_EQ(Lines("args"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, IkExecArgumentsTest,
    ::testing::Values(ArgumentsCase{"None", "", {}},
                      ArgumentsCase{"Blanks", "  a \t b  ", {"a", "b"}},
                      ArgumentsCase{"Quoted", " \"a b\" c", {"a b", "c"}},
                      ArgumentsCase{"Empty", " \"\" x", {"", "x"}},
                      ArgumentsCase{"EscapedQuote", " a\\\"b c\\\\d", {"a\"b", "c\\\\d"}},
                      // Only a Windows program under wine gets paths in wine's form.
                      ArgumentsCase{"Switches",
                                    " /A \"/DIR=/x y/z\" /DSN=Vantor",
                                    {"/A", "/DIR=/x y/z", "/DSN=Vantor"}}),
    [](const auto& param) { return std::string(param.param.name); });

struct StartCase {
    const char* name;
    const char* file; // written into the folder; empty: nothing
    const char* content;
    mode_t mode;
    const char* program; // as the command line names it
    int code;
};

class IkExecStartTest : public IkExecTest, public ::testing::WithParamInterface<StartCase> {};

// When the exact name is missing, a file differing only in letter case is found. A missing file,
// one without execute permission, or one with no "#!" line all give -1.
TEST_P(IkExecStartTest, FindsTheProgramOrCannotStart) {
    const auto& c = GetParam();
    // An empty file name means nothing is written, so the program is absent.
    if (*c.file != '\0') {
        WriteBytes(Path(c.file), c.content);
        ::chmod(Path(c.file).c_str(), c.mode);
    }
    EXPECT_EQ(ikExec(Path(c.program), 0), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, IkExecStartTest,
    ::testing::Values(
        StartCase{"ExactName", "Bazovnik.sh", "#!/bin/sh\nexit 6\n", 0755, "Bazovnik.sh", 6},
        StartCase{"OtherCase", "bazovnik.sh", "#!/bin/sh\nexit 6\n", 0755, "BAZOVNIK.Sh", 6},
        StartCase{"Missing", "", "", 0, "Bazovnik.sh", -1},
        StartCase{"NotExecutable", "bazovnik.sh", "#!/bin/sh\nexit 6\n", 0644, "bazovnik.sh", -1},
        StartCase{"NoProgramFormat", "notes.txt", "exit 6\n", 0755, "notes.txt", -1}),
    [](const auto& param) { return std::string(param.param.name); });

// Neither an empty line nor a quoted empty program name starts anything.
TEST_F(IkExecTest, EmptyCommandLineCannotStart) {
    EXPECT_EQ(ikExec("", 0), -1);
    EXPECT_EQ(ikExec("  \"\" ", 0), -1);
}

// Dead: gone, or a zombie that nobody in this container reaps.
bool Dead(pid_t pid) {
    // Signal 0 only probes the process. EPERM would mean it exists under another user, so only
    // ESRCH counts as gone.
    if (::kill(pid, 0) != 0) {
        return errno == ESRCH;
    }
    const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    // The state letter sits two characters after the last ')', because the command name in
    // parentheses may itself contain ')'. The size check keeps that index in range.
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

// The script starts a background sleep, records its own and the sleep's process ids, then waits,
// so only the 200 ms limit can end it. ikExec must return 259, have reaped the shell and have
// killed the sleep too.
TEST_F(IkExecTest, TimeLimitEndsTheToolAndWhatItStarted) {
    const std::string tool =
        Script("tool.sh", "sleep 30 &\necho $$ $! > \"" + Path("pids") + "\"\nwait");
    EXPECT_EQ(ikExec(tool, 200), 259);
    std::istringstream pids(ReadBytes(Path("pids")));
    pid_t shell = 0;
    pid_t sleeper = 0;
    ASSERT_TRUE(static_cast<bool>(pids >> shell >> sleeper))
        << "the script did not start within the limit";
    const int alive = ::kill(shell, 0);
    // errno is saved at once, before the assertions below can overwrite it.
    const int error = errno;
    EXPECT_EQ(alive, -1) << "not reaped";
    EXPECT_EQ(error, ESRCH);
    // The orphaned sleep is killed with the group; its end is asynchronous.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 5 ms for at most five seconds before the final check.
    while (!Dead(sleeper) && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(Dead(sleeper));
}

TEST_F(IkExecTest, WaitingWithoutLimitRunsTheEventLoop) {
    // The tool ends only after a timer of this process has fired, so a wait that blocked the
    // event loop would see it give up instead.
    const std::string flag = Path("flag");
    // The script polls for the flag up to 1000 times, about 10 ms apart, then exits 7 if the flag
    // exists and 1 otherwise.
    const std::string tool =
        Script("tool.sh", "i=0\nwhile [ ! -e \"" + flag +
                              "\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
                              "[ -e \"" +
                              flag + "\" ] && exit 7\nexit 1");
    // The timer fires after 300 ms, but only if ikExec keeps processing Qt events while it waits.
    QTimer::singleShot(300, [&] { WriteBytes(flag, ""); });
    EXPECT_EQ(ikExec(tool, 0), 7);
}

TEST_F(IkExecTest, ToolGetsNoInputAndNoDescriptorOfThisProcess) {
    // Opened the way a library might: without close-on-exec.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // Exit 2 means standard input is not /dev/null; exit 3 means the leaked descriptor number is
    // open in the tool.
    const std::string tool =
        Script("tool.sh", "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || exit 2\n"
                          "[ -e /proc/$$/fd/" +
                              std::to_string(leaked) + " ] && exit 3\nexit 0");
    // The descriptor is closed only after the run, so it stays open in this process for the whole
    // call.
    const int code = ikExec(tool, 0);
    ::close(leaked);
    EXPECT_EQ(code, 0);
}

// A file that Windows would run: "MZ" is all the check reads.
class IkExecWineTest : public IkExecTest {
protected:
    // Each wine test gets an empty bin folder for PATH and a lower-case program file starting with
    // "MZ". The commands name it in other letter case, so the case-insensitive lookup is exercised
    // as well.
    void SetUp() override {
        IkExecTest::SetUp();
        ::mkdir(Path("bin").c_str(), 0755);
        ::mkdir(Path("Upgrade").c_str(), 0755);
        WriteBytes(Path("Upgrade/bazovnik.exe"), "MZ\x90");
    }
};

TEST_F(IkExecWineTest, WindowsProgramWithoutWineCannotStart) {
    ScopedEnv path("PATH", Path("bin").c_str());
    // With PATH holding only the empty bin folder, no wine is found and the Windows program is not
    // started.
    EXPECT_EQ(ikExec(Path("Upgrade/Bazovnik.EXE") + " /A", 0), -1);
}

TEST_F(IkExecWineTest, WindowsProgramRunsThroughWineWithWindowsPaths) {
    Script("bin/wine",
           "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" + Path("args") + "\"\nexit 5");
    // The fake wine in bin records its arguments and exits 5, which ikExec must pass back.
    ScopedEnv path("PATH", (":" + Path("bin")).c_str());
    const std::string upgrade = Path("Upgrade");
    // Builds the wine form of the folder: "Z:" followed by the path with each slash turned into a
    // backslash.
    std::string windows = "Z:" + upgrade;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    EXPECT_EQ(ikExec(upgrade + "/Bazovnik.EXE /A \"/DIR=" + upgrade + "\" /DSN=Vantor " + upgrade +
                         "/Bazovnik.LOG",
                     0),
              5);
    // Wine first receives the program's real on-disk name in Unix form. /A and /DSN=Vantor stay as
    // they are, while the path after /DIR= and the bare log path take the Z: form.
    EXPECT_EQ(Lines("args"), (std::vector<std::string>{"[" + upgrade + "/bazovnik.exe]", "[/A]",
                                                       "[/DIR=" + windows + "]", "[/DSN=Vantor]",
                                                       "[" + windows + "\\Bazovnik.LOG]"}));
}

struct WineArgumentCase {
    const char* argument;
    const char* expected;
};

class WineArgumentTest : public ::testing::TestWithParam<WineArgumentCase> {};

// An absolute path becomes "Z:" plus backslashes, trailing slash kept, whether alone or after a
// switch ending in '=' or ':'. A single-segment value such as /A or /L is left as a switch. Empty,
// relative and non-path values pass unchanged.
TEST_P(WineArgumentTest, GivesPathsInWinesForm) {
    EXPECT_EQ(WineArgument(GetParam().argument), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, WineArgumentTest,
    ::testing::Values(WineArgumentCase{"/x/y", "Z:\\x\\y"},
                      WineArgumentCase{"/a b/c d/", "Z:\\a b\\c d\\"},
                      WineArgumentCase{"/DIR=/x/y", "/DIR=Z:\\x\\y"},
                      WineArgumentCase{"/S:/x y/z", "/S:Z:\\x y\\z"}, WineArgumentCase{"/A", "/A"},
                      WineArgumentCase{"/P:/L", "/P:/L"},
                      WineArgumentCase{"/DSN=Vantor", "/DSN=Vantor"},
                      WineArgumentCase{"/DIR=", "/DIR="}, WineArgumentCase{"/DIR=x/y", "/DIR=x/y"},
                      WineArgumentCase{"x/y", "x/y"}, WineArgumentCase{"", ""}));

// Without an application object there is no event loop to sleep in. A fresh process, so that
// no other test has made one.
bool WaitsWithoutApplication() {
    // One tool exits 3 at once; the other replaces its shell with a long sleep, so only the 200 ms
    // limit ends it.
    TempDir dir;
    WriteBytes(dir / "exit3.sh", "#!/bin/sh\nexit 3\n");
    WriteBytes(dir / "sleep.sh", "#!/bin/sh\nexec sleep 30\n");
    ::chmod((dir / "exit3.sh").c_str(), 0755);
    ::chmod((dir / "sleep.sh").c_str(), 0755);
    // True only when this process has no Qt application and both waits give their expected codes,
    // 3 and 259.
    return QCoreApplication::instance() == nullptr && ikExec(dir / "exit3.sh", 0) == 3 &&
           ikExec(dir / "sleep.sh", 200) == 259;
}

TEST(IkExecWithoutApplicationTest, WaitsBlockingWithTheLimit) {
    // The threadsafe style runs the child as a new run of the test binary, so no application
    // object from earlier tests exists in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit returns the result as the exit code without running destructors or exit handlers in
    // the child.
    EXPECT_EXIT(std::_Exit(WaitsWithoutApplication() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace obnovnik
