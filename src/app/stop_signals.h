#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace obnovnik {

// SIGTERM and SIGINT (a service stop, Ctrl-C, a shutdown) as a request that the event loop
// delivers: the handler only notes the signal and writes a byte to a pipe, and onStop runs from
// the event loop. A second signal ends the program at once. One instance at a time; the previous
// dispositions come back with its end.
class TStopSignals {
public:
    explicit TStopSignals(std::function<void(int signal)> onStop);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The first signal's number, 0 before one came. Safe to read from work that does not run the
    // event loop (an archive being unpacked) before onStop has run.
    static int Received();

private:
    void Drain();

    std::function<void(int)> onStop_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool delivered_ = false;
};

} // namespace obnovnik
