#pragma once

#include <string>
#include <vector>

namespace obnovnik {

// Exit codes of a run without the window.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitHandedOver = 3;

// The program's own options, taken out of the command line before the switches are read.
struct ProgramOptions {
    bool Help = false;
    bool Version = false;
    bool Headless = false;
    bool Yes = false;
    bool DryRun = false;               // --dry-run: with /A, only say what the run would do
    std::string FileVersionOf;         // --file-version FILE: print that file's version and end
    std::string ReportFile;            // --report FILE: the run's report as JSON
    std::vector<std::string> Switches; // everything that is not an option, in order
    std::string Error;                 // an unknown option, for the usage message
};

// Reads the options that begin with "--" (also from OBNOVNIK_HEADLESS and OBNOVNIK_YES, which a
// headless program passes on through the delayed-copy tool) and keeps the rest in order.
ProgramOptions ReadProgramOptions(const std::vector<std::string>& arguments);

std::string UsageText();

// Runs the window's life without a window: start-up, the switch's action, close. Log lines go
// to standard output as they are written, message-box texts to standard error; questions are
// answered No, or Yes with `yes`. Needs a QCoreApplication. Returns the exit code.
// With a report file, writes the run's report there when it ends (a report that cannot be
// written turns a success into exit code 1).
int RunHeadless(const std::vector<std::string>& switches, bool yes, const std::string& programPath,
                const ProgramOptions& options = {});

} // namespace obnovnik
