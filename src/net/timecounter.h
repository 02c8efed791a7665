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

    int Remaining = 0;
    int TimeOut = 60;
    bool Expired = false;

private:
    void Tick();

    std::unique_ptr<QTimer> timer_;
};

} // namespace obnovnik
