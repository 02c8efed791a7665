/*
 * Accepts TCP connections on the loopback address and serves each in its own thread through
 * ServeSession. The main thread polls the listening socket together with a signalfd for SIGTERM
 * and SIGINT. Finished workers are joined before each new thread starts. On a stop signal, the
 * listener is closed, the registry is told to shut down every session, and the remaining threads
 * are joined.
 */
#include "listener.h"

#include "session.h"
#include "socket_fd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace obnovnik::standin {

namespace {

constexpr int kRetryMs = 100;

struct Worker {
    std::thread thread;
    // Shared with the thread, which sets it after ServeSession returns, so Reap can tell which
    // threads to join.
    std::shared_ptr<std::atomic<bool>> finished;
};

SocketFd Listen(uint16_t port) {
    SocketFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.Valid()) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    const int on = 1;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.Get(), SOMAXCONN) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                 std::strerror(errno));
    }
    return listener;
}

// With port 0, the kernel chooses the port, and this reads it back for printing.
uint16_t BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void Reap(std::list<Worker>& workers) {
    for (auto it = workers.begin(); it != workers.end();) {
        if (it->finished->load()) {
            // The flag is set as the thread's last step, so this join does not wait on a session.
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

void RunServer(ServerContext& server) {
    // Every thread inherits the blocked mask, so the signals arrive only through the signalfd.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocked before any thread is created, so every worker inherits the mask.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    SocketFd stop(::signalfd(-1, &stopSignals, SFD_CLOEXEC));
    if (!stop.Valid()) {
        throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
    }

    SocketFd listener = Listen(server.options.port);
    std::printf("listening on %u\n", BoundPort(listener.Get()));
    std::fflush(stdout);

    std::list<Worker> workers;
    for (;;) {
        pollfd waits[] = {{listener.Get(), POLLIN, 0}, {stop.Get(), POLLIN, 0}};
        // A timeout of -1 waits with no limit.
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        // A stop signal wins even when a connection is pending at the same time.
        if (waits[1].revents != 0) {
            break;
        }
        SocketFd client(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.Valid()) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The pending connection stays; wait a little (or for SIGTERM) instead of
                // spinning on it.
                pollfd wait{stop.Get(), POLLIN, 0};
                ::poll(&wait, 1, kRetryMs);
            }
            continue;
        }
        Reap(workers);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread thread([&server, finished, fd = std::move(client)]() mutable {
                ServeSession(server, std::move(fd));
                finished->store(true);
            });
            workers.push_back({std::move(thread), finished});
        } catch (const std::system_error& error) {
            // The session is dropped, and the server keeps accepting.
            std::fprintf(stderr, "standin-sqlserver: no thread for a session: %s\n", error.what());
        }
    }
    listener.Reset();
    // Each join below waits for its ServeSession to return, so the sessions are told to shut down
    // first.
    server.registry.ShutdownAll();
    for (Worker& worker : workers) {
        worker.thread.join();
    }
}

} // namespace obnovnik::standin
