/*
 * Runs the built zamudnik tool as its own process and checks how it copies a program over a
 * destination, waits, retries, restarts a program with arguments, and reports failures through its
 * exit code and standard error. SetUp copies the tool itself to novo as the new program and writes
 * the text stara into staro as the destination. It also writes a shell script, program, that
 * records its arguments in zagon by renaming a temporary file, so WaitForFile only ever sees
 * complete content. The options used are /S: source, /D: destination, /T: seconds to wait, /E:
 * program to start and /P: its arguments.
 */
#include "program_runs.h"
#include "unit/app/tmain_harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace obnovnik {
namespace {

using testing::BuildProgram;
using testing::ReadFile;
using testing::RunProgram;
using testing::WaitForFile;

class Zamudnik : public ::testing::Test {
protected:
    void SetUp() override {
        testing::Application();
        // Only a program of this machine may replace one: any of the build's own will do.
        std::filesystem::copy_file(BuildProgram("zamudnik"), dir_ / "novo");
        ::chmod((dir_ / "novo").c_str(), 0755);
        // Kept to compare the destination byte for byte after a copy.
        newProgram_ = ReadFile(dir_ / "novo");
        std::ofstream(dir_ / "staro") << "stara";
        // The restarted program records its arguments.
        std::ofstream(dir_ / "program") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << dir_ / "zagon"
                                        << ".tmp\"\nmv \"" << dir_ / "zagon.tmp"
                                        << "\" \"" << dir_ / "zagon"
                                        << "\"\n";
        ::chmod((dir_ / "program").c_str(), 0755);
    }

    testing::Run Start(const std::vector<std::string>& arguments) const {
        // Uses the default time-out of RunProgram, 60 seconds.
        return RunProgram(BuildProgram("zamudnik"), arguments,
                          QProcessEnvironment::systemEnvironment());
    }

    TempDir dir_;
    std::string newProgram_;
};

TEST_F(Zamudnik, CopiesAndStartsTheProgram) {
    // /P:/L passes the single argument /L to the restarted script.
    const auto run = Start(
        {"/S:" + dir_ / "novo", "/D:" + dir_ / "staro", "/T:0", "/E:" + dir_ / "program", "/P:/L"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(dir_ / "staro"), newProgram_);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "staro").c_str(), &st), 0);
    // The destination gets the source's 0755 mode, not that of the old file.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The restarted script runs detached, so its output may come after the tool exits.
    ASSERT_TRUE(WaitForFile(dir_ / "zagon"));
    EXPECT_EQ(ReadFile(dir_ / "zagon"), "/L\n");
    // Nothing of the temporary file is left.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        ++entries;
    }
    // Four entries: novo, staro, program and zagon.
    EXPECT_EQ(entries, 4u);
}

TEST_F(Zamudnik, WaitsTheGivenSeconds) {
    const auto begin = std::chrono::steady_clock::now();
    // Empty /E: and /P: start nothing after the copy.
    auto run = Start({"/S:" + dir_ / "novo", "/D:" + dir_ / "staro", "/T:1", "/E:", "/P:"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    EXPECT_EQ(ReadFile(dir_ / "staro"), newProgram_);
    // A negative count waits nothing rather than losing the copy.
    run = Start({"/s:" + dir_ / "novo", "/d:" + dir_ / "kopija", "/t:-3"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(dir_ / "kopija"), newProgram_);
}

// The destination cannot be replaced at first; the tool tries again until it can.
TEST_F(Zamudnik, RetriesWhileTheDestinationIsBusy) {
    // The folder kasneje does not exist yet, so the tool cannot place the file there and keeps
    // retrying.
    const std::string later = dir_ / "kasneje";
    QProcess process;
    process.start(QString::fromStdString(BuildProgram("zamudnik")),
                  {QString::fromStdString("/S:" + dir_ / "novo"),
                   QString::fromStdString("/D:" + later + "/Obnovnik.exe"), "/T:0", "/E:", "/P:"});
    // The first complete line of the tool's report.
    process.setReadChannel(QProcess::StandardError);
    std::string first;
    // Standard error can arrive in pieces, so reading goes on until a newline appears.
    while (first.find('\n') == std::string::npos) {
        ASSERT_TRUE(process.waitForReadyRead(20000)) << first;
        first += process.readAllStandardError().toStdString();
    }
    EXPECT_NE(first.find("trying again"), std::string::npos) << first;
    // Creating the folder lets a later retry succeed.
    std::filesystem::create_directory(later);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(ReadFile(later + "/Obnovnik.exe"), newProgram_);
}

TEST_F(Zamudnik, FailuresAreReported) {
    // A missing source gives exit code 1, leaves the destination as it was and starts nothing.
    auto run = Start(
        {"/S:" + dir_ / "ni", "/D:" + dir_ / "staro", "/T:0", "/E:" + dir_ / "program", "/P:"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot read '" + dir_ / "ni" + "'"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir_ / "staro"), "stara");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "zagon"));

    // The suite's Windows program, or any other file that cannot start here.
    std::ofstream(dir_ / "Obnovnik.exe", std::ios::binary) << "MZ\x90";
    run = Start({"/S:" + dir_ / "Obnovnik.exe", "/D:" + dir_ / "staro", "/T:0",
                 "/E:" + dir_ / "program", "/P:"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("not a program for this system: '" + dir_ / "Obnovnik.exe" + "'"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(dir_ / "staro"), "stara");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "zagon"));

    run = Start({"/S:" + dir_ / "novo", "/D:" + dir_ / "ni/staro", "/T:0",
                 "/E:", "/P:", "--retry-seconds=0"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot create a file in '" + dir_ / "ni" + "'"), std::string::npos)
        << run.err;

    // A bad /T: value and a missing /D: are usage errors with exit code 2, not failures with 1.
    run = Start({"/S:" + dir_ / "novo", "/T:x"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("/T:"), std::string::npos) << run.err;
    run = Start({"/S:" + dir_ / "novo", "/T:0"});
    EXPECT_EQ(run.exitCode, 2);
}

} // namespace
} // namespace obnovnik
