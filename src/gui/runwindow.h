#pragma once

namespace obnovnik {

// True when the command line asks for the window: no --headless (nor OBNOVNIK_HEADLESS), no
// --help or --version, and no unknown option (the usage message is the headless path's).
bool WindowWanted(int argc, char** argv);

// The program with its window: makes the application object from the command line, runs the
// start-up, shows the window until it closes. The options that begin with "--" are left out of
// the switches. Without a display it says so and returns the usage error's code, where Qt would
// abort. Returns the exit code: 1 when the switch's action failed, else 0.
int RunWindow(int& argc, char** argv);

} // namespace obnovnik
