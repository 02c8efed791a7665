#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace obnovnik {

// A server of the tests' own on a loopback port the system picks: it serves one connection
// by a script, for what real servers do not do on demand. Steps:
//   "S:text"  send text as it stands (line ends included by the script)
//   "R"       read one command line and record it
//   "C"       close the connection
//   "W"       stay silent until the client closes
//   "L:n"     send n bytes of one line that never ends
//   "D:n"     connect to the address of the last PORT command, send n bytes, close
//   "U"       connect to the address of the last PORT command, read until the client closes
//             (UploadEnd tells whether it closed or reset the connection)
//   "I"       connect to the address of the last PORT command from 127.0.0.2, as another host
//             than the server would, send a few bytes and wait until the client closes
// Every blocking step is bounded, and the destructor ends the thread, also on failure.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<std::string> script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Waits for the script to end (bounded), then gives the command lines it read.
    std::vector<std::string> Commands();
    // What the client sent on the data connection of the "U" step.
    std::string Uploaded();
    // How the client ended the data connection of the "U" step: "closed" or "reset".
    std::string UploadEnd();
    // A problem of the script itself (a step timed out, a connect failed); empty when none.
    std::string Problem();

private:
    void Run();
    void Join();

    std::vector<std::string> script_;
    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> commands_;
    std::string uploaded_;
    std::string uploadEnd_;
    std::string problem_;
    std::thread thread_;
};

// A loopback port on which nothing listens: a connect there is refused.
uint16_t RefusedPort();

} // namespace obnovnik
