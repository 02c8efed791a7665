/*
 * Integration tests that run the built obnovnik program headless with /L against a temporary
 * folder. The folder holds a registry file, a program folder and an update folder. The fixture
 * writes registry settings that point at those folders with CopyTime 0, and builds ELF test
 * programs carrying a chosen build number. Parameterized cases check the exit code, the printed
 * lines, and whether the installed file was replaced. A separate test kills a long copy midway,
 * checks that the installed file is whole, and then checks that a second run completes the copy.
 */
#include "fixtures/elf_writer.h"
#include "program_runs.h"
#include "unit/app/tmain_harness.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace obnovnik {
namespace {

using testing::BuildProgram;
using testing::ReadFile;
using testing::RunProgram;
namespace fs = std::filesystem;

// "obnovnik --headless /L" on a workstation with CopyTime 0: the countdown, then the copy.
class HeadlessCopy : public ::testing::Test {
protected:
    void SetUp() override {
        testing::Application();
        env_ = testing::ProgramEnvironment(dir_.path());
        env_.insert("TMPDIR", QString::fromStdString(dir_.path().string()));
        fs::create_directories(programs_);
        fs::create_directories(updates_);
        std::ofstream(dir_ / "registry.reg")
            << "Windows Registry Editor Version 5.00\n\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n\"PotDoPrograma\"=\""
            << programs_ << "\"\n\"PotDoTempa\"=\"" << updates_
            << "\"\n\"ProgramType\"=\"DELAVNICA\"\n\"CopyTime\"=dword:00000000\n";
        ::chmod((dir_ / "registry.reg").c_str(), 0600);
    }

    // A program with a build, followed by `padding` bytes of `fill`.
    static std::string Program(uint16_t build, size_t padding = 0, char fill = 0) {
        // Only the build number differs between versions. The padding byte lets a test tell an
        // installed copy from an offered one even when both have the same build.
        fixtures::ElfSpec elf;
        elf.version = FileVersionNumbers{1, 0, 0, build};
        const auto bytes = fixtures::BuildElf(elf).bytes;
        return std::string(bytes.begin(), bytes.end()) + std::string(padding, fill);
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    testing::Run Obnovnik(const std::vector<std::string>& arguments) const {
        return RunProgram(BuildProgram("obnovnik"), arguments, env_);
    }

    TempDir dir_;
    // programs_ and updates_ are built from dir_ in their initializers, so they must stay declared
    // after it.
    const std::string programs_ = dir_ / "programi";
    const std::string updates_ = dir_ / "novosti";
    QProcessEnvironment env_;
};

// Describes one /L run: the switches, the installed and offered builds, the expected exit code,
// and the line expected between the start and end lines, if any.
struct SwitchCase {
    const char* name;
    std::vector<std::string> arguments;
    uint16_t installed; // 0: not installed
    uint16_t offered;   // 0: not in the update folder
    int exitCode;
    std::string copyLine; // empty: not copied
};

class LSwitch : public HeadlessCopy, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(LSwitch, ExitsAfterTheCopy) {
    const SwitchCase& c = GetParam();
    // The installed copy is padded with 'o' and the offered one with 'n', so the comparison after
    // the run shows which one is in place.
    if (c.installed != 0) {
        Write(programs_ + "/A.exe", Program(c.installed, 1, 'o'));
    }
    if (c.offered != 0) {
        Write(updates_ + "/A.exe", Program(c.offered, 1, 'n'));
    }
    Write(updates_ + "/dlProgramiObnovnik.txt", "A;A.exe;opis\r\nObnovnik;Obnovnik.exe\r\n");
    const auto run = Obnovnik(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_EQ(run.out,
              "Začetek: Nadgradnja programov\n" + c.copyLine + "Konec: Nadgradnja programov\n");
    // When an update is offered, the installed file must equal it exactly when a copy line was
    // printed; in SameBuildKept the old file stays.
    if (c.offered != 0) {
        EXPECT_EQ(ReadFile(programs_ + "/A.exe") == Program(c.offered, 1, 'n'),
                  !c.copyLine.empty());
    }
}

// The cases expect same or older builds to be copied only with /I, switches to be accepted in
// either letter case, and a run with no program files to fail with exit code 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, LSwitch,
    ::testing::Values(
        SwitchCase{"Newer", {"--headless", "/L"}, 5, 6, 0, "Nova verzija: A (5->6)\n"},
        SwitchCase{"SameBuildKept", {"--headless", "/L"}, 6, 6, 0, ""},
        SwitchCase{
            "SameBuildWithI", {"--headless", "/l", "/i"}, 6, 6, 0, "Nova verzija: A (6->6)\n"},
        SwitchCase{"OlderWithI", {"--headless", "/I", "/L"}, 7, 6, 0, "Nova verzija: A (7->6)\n"},
        SwitchCase{"CopyFails", {"--headless", "/L"}, 0, 0, 1, "Neuspešna nadgradnja : A\n"}),
    [](const auto& param) { return std::string(param.param.name); });

// Waits, bounded, until the condition holds; false when it never did.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the deadline, so one that holds at the last poll still
    // counts; between polls the loop sleeps one millisecond.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A program file is replaced whole or not at all: a copy killed in the middle leaves the old
// program, byte for byte, never a torn one.
TEST_F(HeadlessCopy, KilledCopyLeavesTheOldOrTheNewProgram) {
    // 200 MiB of padding makes the copy long enough to be seen in progress.
    constexpr size_t kSize = 200u << 20;
    const std::string installed = programs_ + "/A.exe";
    const std::string oldBytes = Program(5, kSize, 'o');
    const std::string newBytes = Program(6, kSize, 'n');
    Write(installed, oldBytes);
    Write(updates_ + "/A.exe", newBytes);
    Write(updates_ + "/dlProgramiObnovnik.txt", "A;A.exe\n");
    // Files are compared by hash; a result equal to either hash counts as that version.
    const auto hash = [](const std::string& bytes) { return std::hash<std::string>{}(bytes); };
    const size_t oldHash = hash(oldBytes);
    const size_t newHash = hash(newBytes);

    QProcess process;
    process.setProcessEnvironment(env_);
    process.start(QString::fromStdString(BuildProgram("obnovnik")), {"--headless", "/L"});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The copy is under way: a temporary file beside the program, or the program itself
    // changing size while it is written in place.
    const bool copying = WaitUntil(
        [&] {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(programs_, ec)) {
                // rfind at position 0 tests whether the name starts with ".obnovnik-".
                if (entry.path().filename().string().rfind(".obnovnik-", 0) == 0) {
                    return true;
                }
            }
            // A missing program file also counts as a change, since file_size with an error code
            // returns uintmax_t(-1).
            return fs::file_size(installed, ec) != oldBytes.size();
        },
        std::chrono::seconds(30));
    // The process is killed before `copying` is asserted, so a failed wait does not leave it
    // running.
    process.kill();
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_TRUE(copying);

    const size_t now = hash(ReadFile(installed));
    EXPECT_TRUE(now == oldHash || now == newHash) << "torn program file";

    // The next run finishes the job.
    const auto run = Obnovnik({"--headless", "/L"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The second run must leave exactly the new program in place.
    EXPECT_EQ(hash(ReadFile(installed)), newHash);
}

} // namespace
} // namespace obnovnik
