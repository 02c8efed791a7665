#include "app/stop_signals.h"
#include "app/tmain.h"

#include <signal.h>

namespace obnovnik {

namespace {

std::string SignalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace

void TMain::StopRequest(int signal) {
    if (stopSignal_ != 0) {
        return;
    }
    stopSignal_ = signal;
    Log("Obvestilo: Zahteva za ustavitev programa (" + SignalName(signal) + ").");
    agFTP.Cancel();
    agHTTP.Cancel();
    msSMTP.Cancel();
}

bool TMain::Stopping() const {
    // The signal is seen before the event loop delivers it, by work that does not run the loop.
    return (stopSignal_ != 0 || TStopSignals::Received() != 0) && !RollingBack;
}

void TMain::CheckStop() const {
    if (Stopping()) {
        const int signal = stopSignal_ != 0 ? stopSignal_ : TStopSignals::Received();
        throw Exception("Delo je prekinjeno na zahtevo za ustavitev programa (" +
                        SignalName(signal) + ").");
    }
}

} // namespace obnovnik
