#pragma once

#include "unit/temp_dir.h"

#include <QProcess>

#include <cstdint>
#include <memory>
#include <string>

namespace obnovnik {

// A child process that the destructor stops (SIGTERM, then SIGKILL after a bound), also
// when a test fails.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

protected:
    QProcess process_;
};

// Debian's tinyproxy on a loopback port, with its own configuration and log in a temp folder,
// in the foreground. `basicAuth` ("user password") makes it ask for credentials.
class TinyproxyProcess : public ChildProcess {
public:
    explicit TinyproxyProcess(const std::string& basicAuth = "");

    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    // True when it listens; false when the port was taken before it could bind.
    bool Start(uint16_t port, const std::string& basicAuth);

    TempDir dir_;
    uint16_t port_ = 0;
};

// Python's http.server serving a temp folder on a loopback port it picks itself.
class PythonHttpServer : public ChildProcess {
public:
    PythonHttpServer();

    uint16_t Port() const { return port_; }
    const TempDir& Root() const { return root_; }
    void WriteFile(const std::string& name, const std::string& content) const;

private:
    TempDir root_;
    uint16_t port_ = 0;
};

} // namespace obnovnik
