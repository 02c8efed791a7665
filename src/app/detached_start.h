#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// Splits a command line as Windows programs split theirs: blanks and tabs separate arguments,
// double quotes group (a quote at the end of a piece ends the group), 2n backslashes before a
// quote give n backslashes, 2n+1 give n and a literal quote, other backslashes are literal.
std::vector<std::string> SplitWindowsCommandLine(std::string_view line);

// Starts a program detached from this process, in its own session, with the current folder and
// environment, as the shell's "open" verb does: nothing waits for it and it outlives the caller.
// True when the program was executed; otherwise false with the reason in `error`.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                   std::string& error);

} // namespace obnovnik
