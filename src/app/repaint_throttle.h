#pragma once

#include <chrono>

namespace obnovnik {

// Bounds how often a burst of changes repaints: a change repaints at once when the last paint is
// at least an interval old, otherwise it stays pending until the next due change or a flush.
class TRepaintThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit TRepaintThrottle(Clock::duration interval) : interval_(interval) {}

    // A change at `now`: true when it is to be painted now; false leaves it pending.
    bool Changed(Clock::time_point now);
    void Painted(Clock::time_point now);
    // A change has not been painted yet.
    bool Pending() const { return pending_; }

private:
    Clock::duration interval_;
    Clock::time_point last_{};
    bool painted_ = false;
    bool pending_ = false;
};

} // namespace obnovnik
