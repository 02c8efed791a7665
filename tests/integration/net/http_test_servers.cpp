/*
 * Starts the external servers that network tests talk to, each as a ChildProcess whose destructor
 * stops it. TinyproxyProcess writes a configuration and a log into its temp folder and starts
 * tinyproxy on a port that RefusedPort found free. If the process exits before its log shows it
 * listening, that counts as a lost race for the port, and the start is retried up to five times.
 * PythonHttpServer lets python3's http.server pick its own port and reads that port from the
 * server's output. Both wait through WaitUntil with the same 15 s bound and throw with the
 * collected output when a start fails.
 */
#include "http_test_servers.h"

#include "scripted_server.h"
#include "unit/net/qt_test_app.h"

#include <QRegularExpression>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace obnovnik {

namespace {

// One bound in two forms: milliseconds for the QProcess waits and a chrono duration for WaitUntil.
constexpr int kStartBoundMs = 15000;
constexpr std::chrono::milliseconds kStartBound(kStartBoundMs);

// A missing or unreadable file gives an empty string, so a log that tinyproxy has not created yet
// reads as "not listening yet".
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Only a running child is signaled. Each wait is bounded at 5 s, so a stuck child costs at most
// about 10 s before the destructor returns.
ChildProcess::~ChildProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

TinyproxyProcess::TinyproxyProcess(const std::string& basicAuth) {
    // tinyproxy cannot pick its own port: another process may take the free one first.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Nothing listens on that port now, so tinyproxy may take it.
        if (Start(RefusedPort(), basicAuth)) {
            return;
        }
    }
    throw std::runtime_error("tinyproxy did not start: " + ReadFile(dir_ / "tinyproxy.log"));
}

bool TinyproxyProcess::Start(uint16_t port, const std::string& basicAuth) {
    // The old log is removed first so that an "Accepting connections" line from an earlier attempt
    // cannot pass for this one.
    const std::string log = dir_ / "tinyproxy.log";
    std::remove(log.c_str());
    {
        // The configuration is written in its own block so the stream is closed and flushed before
        // tinyproxy reads it.
        std::ofstream conf(dir_ / "tinyproxy.conf");
        conf << "Port " << port << "\n"
             << "Listen 127.0.0.1\n"
             << "Allow 127.0.0.1\n"
             << "Timeout 30\n"
             << "LogFile \"" << log << "\"\n"
             << "LogLevel Info\n"
             << "MaxClients 20\n";
        // An empty string leaves out BasicAuth, so the proxy then asks for no credentials.
        if (!basicAuth.empty()) {
            conf << "BasicAuth " << basicAuth << "\n";
        }
    }
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start("tinyproxy", {"-d", "-c", QString::fromStdString(dir_ / "tinyproxy.conf")});
    if (!process_.waitForStarted(kStartBoundMs)) {
        throw std::runtime_error("tinyproxy cannot be started (is Debian's tinyproxy installed?)");
    }
    // The log line gives no signal: look again every 20 ms.
    QTimer recheck;
    recheck.start(20);
    const bool listening = WaitUntil(
        [&] {
            return process_.state() == QProcess::NotRunning ||
                   ReadFile(log).find("Accepting connections") != std::string::npos;
        },
        kStartBound);
    // `listening` is also true when the process exited, so only a process that is still running
    // counts as started.
    if (listening && process_.state() == QProcess::Running) {
        port_ = port;
        return true;
    }
    // A process that is running but stayed silent for the whole bound did not lose a port race, so
    // this throws instead of retrying.
    if (process_.state() == QProcess::Running) {
        throw std::runtime_error("tinyproxy did not begin to listen: " + ReadFile(log));
    }
    // The exited process is reaped so that process_ can be started again on the next attempt.
    process_.waitForFinished(kStartBoundMs);
    return false;
}

PythonHttpServer::PythonHttpServer() {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Port argument 0 lets http.server pick a free port itself, and -u keeps its output unbuffered
    // so the port line arrives while it runs.
    process_.start("/usr/bin/python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                        "--directory", QString::fromStdString(root_.path())});
    if (!process_.waitForStarted(kStartBoundMs)) {
        throw std::runtime_error("python3 cannot be started");
    }
    QByteArray output;
    const QRegularExpression serving("port (\\d+)");
    WaitUntil(
        [&] {
            output += process_.readAll();
            const auto match = serving.match(QString::fromUtf8(output));
            if (match.hasMatch()) {
                port_ = static_cast<uint16_t>(match.captured(1).toUInt());
            }
            // Port 0 doubles as "not known yet". An exited process also ends the wait, and the
            // check below then throws with everything the process printed.
            return port_ != 0 || process_.state() == QProcess::NotRunning;
        },
        kStartBound);
    if (port_ == 0) {
        throw std::runtime_error("http.server did not start: " + output.toStdString());
    }
}

void PythonHttpServer::WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(root_ / name, std::ios::binary) << content;
}

} // namespace obnovnik
