/*
 * Changed allows the first change and any change an interval after the last Painted call, which
 * records the paint and clears pending.
 */
#include "app/repaint_throttle.h"

namespace obnovnik {

bool TRepaintThrottle::Changed(Clock::time_point now) {
    if (!painted_ || now - last_ >= interval_) {
        return true;
    }
    pending_ = true;
    return false;
}

void TRepaintThrottle::Painted(Clock::time_point now) {
    last_ = now;
    painted_ = true;
    pending_ = false;
}

} // namespace obnovnik
