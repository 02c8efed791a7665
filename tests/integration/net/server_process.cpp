/*
 * Starts a test server through SpawnedProcess and keeps the port that ListeningPort returns within
 * 20000 ms. process_ is declared before port_, so the process is running when that call is made.
 * PythonScript puts python3 and the script's path before the arguments.
 */
#include "server_process.h"

namespace obnovnik {

namespace {

constexpr int kStartMs = 20000;

} // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& argv)
    : process_(argv), port_(process_.ListeningPort(kStartMs)) {}

std::vector<std::string> PythonScript(const std::string& script,
                                      const std::vector<std::string>& args,
                                      const std::string& folder) {
    std::vector<std::string> argv = {"/usr/bin/python3", OBNOVNIK_SOURCE_DIR "/tests/integration/" +
                                                             folder + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace obnovnik
