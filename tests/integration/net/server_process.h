#pragma once

#include "fixtures/spawned_process.h"

#include <cstdint>
#include <string>
#include <vector>

namespace obnovnik {

// A server program started for one test: it must print "listening on PORT" first; it is
// stopped with SIGTERM (SIGKILL when it lingers) when it goes, also when a test fails.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& argv);

    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    SpawnedProcess process_;
    uint16_t port_ = 0;
};

// A Python script of the tests in tests/integration/FOLDER, run by Debian's interpreter, where
// its packages are.
std::vector<std::string> PythonScript(const std::string& script,
                                      const std::vector<std::string>& args,
                                      const std::string& folder = "net");

} // namespace obnovnik
