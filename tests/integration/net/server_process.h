#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace obnovnik {

// A server program started for one test: it must print "listening on PORT" first; it is
// stopped with SIGTERM (SIGKILL when it lingers) by the destructor, also when a test fails.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& argv);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    void Stop();

    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// A Python script of the tests run by Debian's interpreter, where its packages are.
std::vector<std::string> PythonScript(const std::string& script,
                                      const std::vector<std::string>& args);

} // namespace obnovnik
