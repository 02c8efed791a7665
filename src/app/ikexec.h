#pragma once

#include <string>

namespace obnovnik {

// Starts the command line (split as Windows splits it, the program found whatever the letter case
// of its name, no shell; a PE file through wine) and waits: its exit code; 259 at the time limit;
// -1 when it cannot be started. 0 waits as long as it runs.
int ikExec(const std::string& commandLine, int timeLimitMs);

} // namespace obnovnik
