/*
 * Blocks a caller on one socket descriptor while the Qt event loop keeps running. Wait creates the
 * read or write notifier on first use and arms it. It then sleeps in WaitInEventLoop until the
 * notifier's handler sets the matching ready flag, stop holds, or Attach drops the notifiers, and
 * it disarms the notifier afterwards. PumpEvents serves transfers that never wait, letting events
 * through at most once per 10 ms.
 */
#include "net/socketwatch.h"

#include "platform/exception.h"

#include <QCoreApplication>
#include <QSocketNotifier>

namespace obnovnik {

void WaitInEventLoop(const std::function<bool()>& done) {
    if (QCoreApplication::instance() == nullptr) {
        // Without an application there is no event loop to sleep in: the wait would spin.
        throw Exception("A network wait needs a running QCoreApplication");
    }
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

SocketWatch::SocketWatch() = default;

SocketWatch::~SocketWatch() = default;

void SocketWatch::Attach(int fd) {
    read_.reset();
    write_.reset();
    fd_ = fd;
}

bool SocketWatch::Wait(bool write, const std::function<bool()>& stop) {
    if (fd_ < 0) {
        return false;
    }
    auto& notifier = write ? write_ : read_;
    bool& ready = write ? writeReady_ : readReady_;
    if (!notifier) {
        notifier = std::make_unique<QSocketNotifier>(fd_, write ? QSocketNotifier::Write
                                                                : QSocketNotifier::Read);
        // The handler finds its notifier again through the member, and it clears the ready flag
        // that belongs to the same direction.
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, write] {
            auto& fired = write ? write_ : read_;
            fired->setEnabled(false);
            (write ? writeReady_ : readReady_) = true;
        });
    }
    // Cleared before arming, so a flag left over from an earlier wait cannot end this one at once.
    ready = false;
    notifier->setEnabled(true);
    // A handler may detach the watch (Cancel closes the socket) while we sleep.
    WaitInEventLoop([&] { return ready || stop() || !notifier; });
    if (notifier) {
        notifier->setEnabled(false);
    }
    // A notifier reset by Attach during the wait makes the result false, even if the ready flag
    // had already been set.
    return ready && notifier != nullptr;
}

bool SocketWatch::WaitReadable(const std::function<bool()>& stop) {
    return Wait(false, stop);
}

bool SocketWatch::WaitWritable(const std::function<bool()>& stop) {
    return Wait(true, stop);
}

} // namespace obnovnik

#include <time.h>

namespace obnovnik {

void PumpEvents() {
    // Shared by every caller in the process; starting at zero, it makes the first call see a large
    // gap and pump.
    static timespec last{};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const long long elapsedMs =
        (now.tv_sec - last.tv_sec) * 1000LL + (now.tv_nsec - last.tv_nsec) / 1000000;
    if (elapsedMs < 10) {
        return;
    }
    last = now;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace obnovnik
