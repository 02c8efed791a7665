#pragma once

#include <string>

namespace obnovnik {

// Starts the command line and waits for the process: its exit code; 259 when it was still
// running at the time limit (it is then ended); -1 when it cannot be started. `timeLimitMs` 0
// waits as long as it runs.
//
// A negative limit waits as long too, as Windows' INFINITE (-1) does. At the limit the processes
// the tool started end with it. The wait runs the Qt event loop, so the window stays painted and
// its timers tick; the caller must refuse user actions meanwhile. A process ended by a signal
// gives 128 + the signal's number, the shell's code for it: a failure, and never taken for "not
// started" or a time-out.
//
// `siteLock`, when not -1, is a lock this process holds; the tool gets it as descriptor 3 and so
// holds it with this process. A tool that outlives this process (killed while the tool ran)
// keeps the site until it ends, and no later run starts a second tool beside it.
int ikExec(const std::string& commandLine, int timeLimitMs, int siteLock = -1);

} // namespace obnovnik
