#include "http_test_servers.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace obnovnik {

namespace {

constexpr int kStartBoundMs = 15000;

// Runs the event loop until `done` holds or the bound passes; checks again every 20 ms for
// what gives no signal (a log line).
bool WaitFor(const std::function<bool()>& done, int boundMs) {
    bool expired = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] { expired = true; });
    bound.start(boundMs);
    QTimer recheck;
    recheck.start(20);
    while (!done() && !expired) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

// A loopback port that was free a moment ago.
uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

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
        if (Start(FreePort(), basicAuth)) {
            return;
        }
    }
    throw std::runtime_error("tinyproxy did not start: " + ReadFile(dir_ / "tinyproxy.log"));
}

bool TinyproxyProcess::Start(uint16_t port, const std::string& basicAuth) {
    const std::string log = dir_ / "tinyproxy.log";
    std::remove(log.c_str());
    {
        std::ofstream conf(dir_ / "tinyproxy.conf");
        conf << "Port " << port << "\n"
             << "Listen 127.0.0.1\n"
             << "Allow 127.0.0.1\n"
             << "Timeout 30\n"
             << "LogFile \"" << log << "\"\n"
             << "LogLevel Info\n"
             << "MaxClients 20\n";
        if (!basicAuth.empty()) {
            conf << "BasicAuth " << basicAuth << "\n";
        }
    }
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start("tinyproxy", {"-d", "-c", QString::fromStdString(dir_ / "tinyproxy.conf")});
    if (!process_.waitForStarted(kStartBoundMs)) {
        throw std::runtime_error("tinyproxy cannot be started (is Debian's tinyproxy installed?)");
    }
    const bool listening = WaitFor(
        [&] {
            return process_.state() == QProcess::NotRunning ||
                   ReadFile(log).find("Accepting connections") != std::string::npos;
        },
        kStartBoundMs);
    if (listening && process_.state() == QProcess::Running) {
        port_ = port;
        return true;
    }
    if (process_.state() == QProcess::Running) {
        throw std::runtime_error("tinyproxy did not begin to listen: " + ReadFile(log));
    }
    process_.waitForFinished(kStartBoundMs);
    return false;
}

PythonHttpServer::PythonHttpServer() {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start("/usr/bin/python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                        "--directory", QString::fromStdString(root_.path())});
    if (!process_.waitForStarted(kStartBoundMs)) {
        throw std::runtime_error("python3 cannot be started");
    }
    QByteArray output;
    const QRegularExpression serving("port (\\d+)");
    WaitFor(
        [&] {
            output += process_.readAll();
            const auto match = serving.match(QString::fromUtf8(output));
            if (match.hasMatch()) {
                port_ = static_cast<uint16_t>(match.captured(1).toUInt());
            }
            return port_ != 0 || process_.state() == QProcess::NotRunning;
        },
        kStartBoundMs);
    if (port_ == 0) {
        throw std::runtime_error("http.server did not start: " + output.toStdString());
    }
}

void PythonHttpServer::WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(root_ / name, std::ios::binary) << content;
}

} // namespace obnovnik
