/*
 * Replaces a file after a delay and then starts a program. The arguments are parsed into a Job,
 * and the tool sleeps for WaitSeconds. ReplaceFile then copies the source over the destination,
 * retrying and reporting each retry on stderr. The program is started detached only after the
 * replacement succeeds. Exit codes: 2 for bad arguments, 1 for a failed replacement or start, 0
 * otherwise.
 */
#include "app/detached_start.h"
#include "delayed_copy.h"

#include <cstring>
#include <iostream>
#include <thread>

using namespace obnovnik;

namespace {

const char* const kUsage =
    "Usage: zamudnik \"/S:new file\" \"/D:file to replace\" \"/T:seconds\" \"/E:program\" "
    "\"/P:switch\"\n"
    "Waits the seconds, copies the new file over the old one and starts the program with the\n"
    "switch, detached. Started by obnovnik to replace itself.\n";

} // namespace

int main(int argc, char** argv) {
    // --version and --help are recognised only when they are the sole argument; anywhere else they
    // are unknown arguments.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "zamudnik " << OBNOVNIK_VERSION << '\n';
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << kUsage;
        return 0;
    }
    zamudnik::Job job;
    std::string error;
    if (!zamudnik::ParseJob(std::vector<std::string>(argv + 1, argv + argc), job, error)) {
        std::cerr << "zamudnik: " << error << '\n' << kUsage;
        return 2;
    }
    // The program that started us is still ending.
    std::this_thread::sleep_for(std::chrono::seconds(job.WaitSeconds));
    if (!zamudnik::ReplaceFile(job, error, [](const std::string& line) {
            // One write per line, so a reader never sees half of it.
            std::cerr << "zamudnik: " + line + "\n" << std::flush;
        })) {
        std::cerr << "zamudnik: " << error << '\n';
        return 1;
    }
    // The switch is passed as a single argument, and only when it is not empty.
    if (!job.Program.empty()) {
        std::vector<std::string> arguments;
        if (!job.Switch.empty()) {
            arguments.push_back(job.Switch);
        }
        if (!StartDetached(job.Program, arguments, error)) {
            std::cerr << "zamudnik: cannot start '" << job.Program << "': " << error << '\n';
            return 1;
        }
    }
    return 0;
}
