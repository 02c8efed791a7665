#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace obnovnik {

// Lets the event loop run until `done` holds. It sleeps while nothing happens; the caller's
// condition must include everything that can end the wait (cancel, time-out).
void WaitInEventLoop(const std::function<bool()>& done);

// Waits for one descriptor in the event loop. Qt's notifiers are level-triggered, so each is
// armed only while a wait needs it and disarmed when it fires.
class SocketWatch {
public:
    SocketWatch();
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // Follows a new descriptor; -1 drops the notifiers (before the descriptor is closed, since
    // its number is reused).
    void Attach(int fd);
    void Detach() { Attach(-1); }
    int Fd() const { return fd_; }

    // True when the descriptor became ready; false when `stop` held first or the watch was
    // detached during the wait.
    bool WaitReadable(const std::function<bool()>& stop);
    bool WaitWritable(const std::function<bool()>& stop);

private:
    bool Wait(bool write, const std::function<bool()>& stop);

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> read_;
    std::unique_ptr<QSocketNotifier> write_;
    bool readReady_ = false;
    bool writeReady_ = false;
};

} // namespace obnovnik

namespace obnovnik {

// Lets pending events through without sleeping, at most every few milliseconds, so that a
// transfer that never has to wait still keeps the window live and Cancel reachable.
void PumpEvents();

} // namespace obnovnik
