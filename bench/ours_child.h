#pragma once

#include "app/tmain.h"
#include "traced_run.h"

#include <filesystem>
#include <functional>
#include <ostream>

namespace obnovnik::bench {

// Our side's work: the figures go to `result`; true when it succeeded.
using OursWork = std::function<bool(TMain& main, std::ostream& result)>;

// A benchmark's main. "--ours RESULT" is our side, this program started again by the
// benchmark so that its peak memory is its own: a main window on the settings the environment
// names, then `ours`, its figures written to RESULT; a message box or a failure prints the
// log and ends with 1. "--small" runs the benchmark on small data, to check that it works;
// no argument, the full run. Errors end with a line of their own.
int BenchMain(int argc, char** argv, const char* name, const OursWork& ours,
              const std::function<int(bool small)>& run);

} // namespace obnovnik::bench

namespace obnovnik::bench {

// Starts this program again as our side, in `folder`, its figures going to `result`; its wall
// time and its own peak memory. Throws when it fails.
TracedRun RunOursChild(const std::filesystem::path& folder, const std::filesystem::path& result);

} // namespace obnovnik::bench
