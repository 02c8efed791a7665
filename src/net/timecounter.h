#pragma once

#include <memory>

class QTimer;

namespace obnovnik {

// One-second ticks that count TimeOut down; time passes only while the event loop runs.
class TTimeCounter {
public:
    TTimeCounter();
    ~TTimeCounter();
    TTimeCounter(const TTimeCounter&) = delete;
    TTimeCounter& operator=(const TTimeCounter&) = delete;

    // Remaining := TimeOut and ticks on; Expired stays as it is until the owner resets it.
    void Start();
    void Stop();
    bool Running() const;

    int Remaining = 0;
    int TimeOut = 60;
    bool Expired = false;

private:
    void Tick();

    std::unique_ptr<QTimer> timer_;
};

// Counts for as long as one wait lasts: however the wait is left, also by an exception, the
// counter stops, so no tick left running can expire a later command.
class TCountingScope {
public:
    explicit TCountingScope(TTimeCounter& counter) : counter_(counter) { counter_.Start(); }
    ~TCountingScope() { counter_.Stop(); }
    TCountingScope(const TCountingScope&) = delete;
    TCountingScope& operator=(const TCountingScope&) = delete;

private:
    TTimeCounter& counter_;
};

} // namespace obnovnik
