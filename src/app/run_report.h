#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace obnovnik {

using TWallClock = std::chrono::system_clock;

// One step of a run: its name (the start line without "Začetek: "), when it began and ended,
// and its outcome (none while it runs).
struct TStepRecord {
    std::string Name;
    TWallClock::time_point Start;
    TWallClock::time_point End;
    std::optional<bool> Outcome;
};

// What a run without the window leaves for a scheduler or a monitor to read.
struct TRunReport {
    std::string Build;
    std::string Switch;
    TWallClock::time_point Start;
    TWallClock::time_point End;
    std::vector<TStepRecord> Steps;
    std::vector<std::string> Log;
    int ExitCode = 0;
    // A dry run: the report says what the run would do, and nothing was changed.
    bool DryRun = false;
};

// The report as a JSON object; times in ISO 8601 with the local offset.
std::string RunReportJson(const TRunReport& report);

// Writes the report so that a reader sees the old file or the new one whole (mode 0640 for a
// new file). Throws obnovnik::Exception with the reason.
void WriteRunReport(const std::string& path, const TRunReport& report);

} // namespace obnovnik
