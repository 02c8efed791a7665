#pragma once

#include <optional>
#include <string>
#include <vector>

namespace obnovnik {

// The argument vector that starts a Windows command line here: the line split as Windows splits
// it, the program found in its folder whatever the letter case of its name, and a PE program
// run through the `wine` on PATH, with its absolute paths in wine's "Z:\..." form. Empty when
// the program is missing, or is a Windows program and there is no wine.
std::optional<std::vector<std::string>> ExecArguments(const std::string& commandLine);

// An argument as a Windows program under wine must get it: an absolute path ("/x/y") and the
// path of a switch ("/DIR=/x/y", "/S:/x/y") become "Z:\x\y"; other texts stay as they are. A
// path has a folder and a name ("/x/y"): "/A" and "/P:/L" are switches.
std::string WineArgument(const std::string& argument);

} // namespace obnovnik
