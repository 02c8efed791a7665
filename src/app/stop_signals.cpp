/*
 * Turns SIGTERM and SIGINT into an event-loop call through a self-pipe. The handler stores the
 * first signal in an atomic and writes one byte to the pipe; a QSocketNotifier on the read end
 * runs Drain, which empties the pipe and calls onStop once. The pipe ends and the saved
 * dispositions are file-scope, which limits the program to one instance at a time.
 */
#include "app/stop_signals.h"

#include "platform/exception.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace obnovnik {

namespace {

std::atomic<int> received{0};
// Written by the handler, read by the notifier; -1 while no instance exists.
std::atomic<int> writeEnd{-1};
int readEnd = -1;
struct sigaction previousTerm {};
struct sigaction previousInt {};

static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    int expected = 0;
    // The exchange succeeds only while received is still 0, so only the first signal is recorded.
    if (!received.compare_exchange_strong(expected, signal)) {
        // The second request: the user will not wait for the rollback.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    // errno is kept so that the write does not change it under the interrupted code.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(writeEnd.load(), &byte, 1);
    errno = saved;
}

} // namespace

TStopSignals::TStopSignals(std::function<void(int signal)> onStop) : onStop_(std::move(onStop)) {
    int fds[2];
    // With O_NONBLOCK, a full pipe never blocks the handler, and Drain's read loop ends once the
    // pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw Exception(std::string("pipe: ") + std::strerror(errno));
    }
    readEnd = fds[0];
    writeEnd.store(fds[1]);
    // Cleared so that a signal seen by an earlier instance does not count for this one.
    received.store(0);
    notifier_ = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
}

TStopSignals::~TStopSignals() {
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    notifier_.reset();
    ::close(readEnd);
    ::close(writeEnd.exchange(-1));
    readEnd = -1;
}

int TStopSignals::Received() {
    return received.load();
}

void TStopSignals::Drain() {
    char bytes[16];
    while (::read(readEnd, bytes, sizeof bytes) > 0) {
    }
    // delivered_ ensures that later wakeups never call onStop again.
    if (!delivered_ && received.load() != 0) {
        delivered_ = true;
        onStop_(received.load());
    }
}

} // namespace obnovnik
