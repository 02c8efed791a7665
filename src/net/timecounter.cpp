/*
 * A QTimer firing every 1000 ms drives Tick, which lowers Remaining and sets Expired once
 * Remaining reaches zero. For example, with TimeOut 60, Expired is set on the sixtieth tick after
 * Start.
 */
#include "net/timecounter.h"

#include <QTimer>

namespace obnovnik {

TTimeCounter::TTimeCounter() : timer_(std::make_unique<QTimer>()) {
    timer_->setInterval(1000);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { Tick(); });
}

TTimeCounter::~TTimeCounter() = default;

void TTimeCounter::Start() {
    Remaining = TimeOut;
    timer_->start();
}

void TTimeCounter::Stop() {
    timer_->stop();
}

bool TTimeCounter::Running() const {
    return timer_->isActive();
}

void TTimeCounter::Tick() {
    --Remaining;
    if (Remaining <= 0) {
        Expired = true;
    }
}

} // namespace obnovnik
