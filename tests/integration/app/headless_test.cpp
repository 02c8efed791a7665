/*
 * Tests that start the built obnovnik program as a child process, each with its own temporary
 * folder, settings file and environment. They check exit codes, standard output and error, and the
 * files left behind. A test calls Settings before any run that needs settings; the option tests
 * run without one.
 */
#include "fixtures/elf_writer.h"
#include "fixtures/pe_writer.h"
#include "program_runs.h"
#include "unit/app/tmain_harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace obnovnik {
namespace {

using testing::BuildProgram;
using testing::ReadFile;
using testing::RunProgram;
using testing::WaitForFile;

// `obnovnik` itself, on fresh settings and folders, without the machine's ODBC setup.
class Headless : public ::testing::Test {
protected:
    // Application comes first; the program and update folders exist before any settings point at
    // them.
    void SetUp() override {
        testing::Application();
        env_ = testing::ProgramEnvironment(dir_.path());
        std::filesystem::create_directories(dir_ / "programi");
        std::filesystem::create_directories(dir_ / "novosti");
    }

    // The extra text is appended as further value lines under the same key.
    void Settings(const std::string& programType, const std::string& more = {}) const {
        std::ofstream(dir_ / "registry.reg")
            << "Windows Registry Editor Version 5.00\n\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n\"PotDoPrograma\"=\""
            << dir_ / "programi"
            << "\"\n\"PotDoTempa\"=\"" << dir_ / "novosti"
            << "\"\n\"ProgramType\"=\"" << programType << "\"\n"
            << more;
        // As the program keeps it: a file readable to others is reported at the first write.
        ::chmod((dir_ / "registry.reg").c_str(), 0600);
    }

    // Writes an ELF file with version 1.0.0.build.
    void WriteProgram(const std::string& path, uint16_t build) const {
        fixtures::ElfSpec elf;
        elf.version = FileVersionNumbers{1, 0, 0, build};
        const auto bytes = fixtures::BuildElf(elf).bytes;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    testing::Run Obnovnik(const std::vector<std::string>& arguments) const {
        return RunProgram(BuildProgram("obnovnik"), arguments, env_);
    }

    TempDir dir_;
    QProcessEnvironment env_;
};

// Help and version answer with exit 0 and bad usage with 2 and a hint on standard error; none of
// these runs creates a settings file.
TEST_F(Headless, OptionsAnswerAsLinuxToolsDo) {
    auto run = Obnovnik({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("Usage: obnovnik", 0), 0u) << run.out;
    run = Obnovnik({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("obnovnik ") + OBNOVNIK_VERSION + "\n");
    run = Obnovnik({"--headless", "--bogus"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--bogus"), std::string::npos) << run.err;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--headless", "--report"},
          {"--headless", "--report="},
          // A dry run of anything but the upgrade run must never run the real thing instead.
          {"--headless", "--dry-run", "/B"},
          {"--headless", "--dry-run"},
          {"--report", "r.json", "/A"}}) {
        run = Obnovnik(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.back();
        EXPECT_NE(run.err.find("Try 'obnovnik --help'."), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "registry.reg"));
}

// With --headless and no switch the run prints nothing and exits 0; the settings file afterwards
// records this program's path and a MailTo value.
TEST_F(Headless, ConfigurationCheckWithoutASwitch) {
    Settings("DELAVNICA");
    const auto run = Obnovnik({"--headless"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const std::string settings = ReadFile(dir_ / "registry.reg");
    EXPECT_NE(settings.find("\"ObnovnikPath\"=\"" + BuildProgram("obnovnik") + "\""),
              std::string::npos);
    EXPECT_NE(settings.find("\"MailTo\"="), std::string::npos); // saved on close
}

// OBNOVNIK_HEADLESS=1 with no arguments gives the same exit 0 as --headless.
TEST_F(Headless, EnvironmentStandsForTheOptions) {
    Settings("DELAVNICA");
    env_.insert("OBNOVNIK_HEADLESS", "1");
    EXPECT_EQ(Obnovnik({}).exitCode, 0);
}

// The ADMIN type needs the site database, which this environment cannot reach, so the run exits 1
// with the message on standard error.
TEST_F(Headless, AdministratorWithoutItsDatabaseFails) {
    Settings("ADMIN");
    const auto run = Obnovnik({"--headless"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Parametrov instalacije ni mogoče prebrati"), std::string::npos)
        << run.err;
}

// The lower-case /b is taken as the switch and --yes after it is removed before dispatch; the run
// leaves exactly one file starting with Obnovnik_ in the update folder.
TEST_F(Headless, SwitchDispatchedAfterOptionsAreTakenOut) {
    Settings("DELAVNICA");
    const auto run = Obnovnik({"--headless", "/b", "--yes"});
    // A workstation saves nothing by default: the backup succeeds at once.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "Začetek: Shranjevanje varnostne kopije\nKonec: Shranjevanje varnostne kopije\n");
    size_t logs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "novosti")) {
        logs += entry.path().filename().string().rfind("Obnovnik_", 0) == 0;
    }
    EXPECT_EQ(logs, 1u);
}

// Without an update list the program upgrade fails and the run with it.
TEST_F(Headless, CountdownThenTheProgramUpgrade) {
    // CopyTime is a dword of zero; the upgrade finds no list file in the update folder and the run
    // exits 1, with the full path in the message.
    Settings("DELAVNICA", "\"CopyTime\"=dword:00000000\n");
    const auto run = Obnovnik({"--headless", "/L"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Začetek: Nadgradnja programov\nNi podatkov o novostih: '" +
                           dir_ / "novosti" +
                           "/dlProgramiObnovnik.txt'!\nKonec: Nadgradnja programov\n");
}

// With the update folder removed the log cannot be saved: exit 1, a message on standard error, and
// the settings still written.
TEST_F(Headless, LogThatCannotBeSavedIsReportedAndSettingsAreSaved) {
    Settings("DELAVNICA");
    std::filesystem::remove(dir_ / "novosti");
    const auto run = Obnovnik({"--headless", "/R"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Dnevnika ni mogoče shraniti"), std::string::npos) << run.err;
    EXPECT_NE(ReadFile(dir_ / "registry.reg").find("\"MailTo\"="), std::string::npos);
}

// A newer copy in the update folder: the tool is started with the parameter text and the
// headless state, and the program hands over.
TEST_F(Headless, HandsOverToTheDelayedCopyTool) {
    // Three runs with an installed build 120 and a copy in the update folder. The tool is a shell
    // script that records its arguments one per line, then the two headless variables.
    Settings("DELAVNICA");
    WriteProgram(dir_ / "programi/Obnovnik.exe", 120);
    WriteProgram(dir_ / "novosti/Obnovnik.exe", 121);
    const std::string record = dir_ / "zamudnik.txt";
    // The record is written to a .tmp file and renamed, so WaitForFile never sees it half written.
    std::ofstream(dir_ / "programi/ZAMUDNIK.exe")
        << "#!/bin/sh\n{ printf '%s\\n' \"$@\"; echo \"$OBNOVNIK_HEADLESS $OBNOVNIK_YES\"; } > \""
        << record << ".tmp\"\nmv \"" << record << ".tmp\" \"" << record << "\"\n";
    ::chmod((dir_ / "programi/ZAMUDNIK.exe").c_str(), 0755);

    // The suite's Windows program with a higher build is no copy of this one.
    const auto windows = fixtures::BuildPe({false, FileVersionNumbers{1, 0, 0, 122}}).bytes;
    // This Windows program with build 122 overwrites the 121 copy: it is reported as not for this
    // system, no newer-version question is asked and the tool does not start.
    std::ofstream(dir_ / "novosti/Obnovnik.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(windows.data()),
               static_cast<std::streamsize>(windows.size()));
    auto run = Obnovnik({"--headless", "--yes", "/A"});
    EXPECT_NE(run.exitCode, 3) << run.err;
    EXPECT_NE(run.out.find("Obvestilo: '" + dir_ / "novosti/Obnovnik.exe" +
                           "' ni program za ta sistem, zato ni nameščen.\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err.find("Na voljo je novejša različica"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(record));

    // Back to an ELF copy at 121: without --yes the question goes to standard error and is
    // answered No, so no exit 3 and no tool.
    WriteProgram(dir_ / "novosti/Obnovnik.exe", 121);
    run = Obnovnik({"--headless", "/A"});
    EXPECT_NE(run.err.find("Na voljo je novejša različica programa Obnovnik!"), std::string::npos)
        << run.err;
    EXPECT_NE(run.exitCode, 3); // answered No
    EXPECT_FALSE(std::filesystem::exists(record));

    // With --yes the run exits 3, and the tool gets the source, the destination, /T:10, the
    // program to start, the original switch, and both variables set to 1.
    run = Obnovnik({"--headless", "--yes", "/A"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    ASSERT_TRUE(WaitForFile(record));
    const std::string installed = dir_ / "programi/Obnovnik.exe";
    EXPECT_EQ(ReadFile(record), "/S:" + dir_ / "novosti/Obnovnik.exe" + "\n/D:" + installed +
                                    "\n/T:10\n/E:" + installed + "\n/P:/A\n1 1\n");
}

// A scheduled run while another holds the site is refused at once, and fails.
TEST_F(Headless, ASecondRunWhileAnotherHoldsTheSiteIsRefused) {
    // The lock is an exclusive flock on the file in the update folder's .obnovnik folder, held
    // through this test's descriptor.
    Settings("DELAVNICA");
    std::filesystem::create_directories(dir_ / "novosti/.obnovnik");
    const int other =
        ::open((dir_ / "novosti/.obnovnik/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    auto run = Obnovnik({"--headless", "/A"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Napaka: 'Na tem računalniku že dela drug Obnovnik z mapo '" +
                           dir_ / "novosti" + "'. Počakajte, da konča, in poskusite znova.'\n");
    // A holder that is gone (killed, say) leaves no lock behind.
    ::close(other);
    // flock is released when the descriptor closes, so the next run starts its upgrade; only the
    // start of its output is checked.
    run = Obnovnik({"--headless", "/A"});
    EXPECT_EQ(run.out.rfind("Začetek: Nadgradnja (", 0), 0u) << run.out;
}

} // namespace
} // namespace obnovnik
