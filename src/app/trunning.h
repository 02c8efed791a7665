#pragma once

#include "app/controls.h"

namespace obnovnik {

// While a step runs the button that started it is disabled, so it cannot start a second run,
// and the window refuses to close. A step that no button started (the countdown's copy) passes
// no button.
class TRunning {
public:
    TRunning(TButton* button, int& busy) : button_(button), busy_(busy) {
        if (button_ != nullptr) {
            button_->setEnabled(false);
        }
        ++busy_;
    }
    ~TRunning() {
        --busy_;
        if (button_ != nullptr) {
            button_->setEnabled(true);
        }
    }
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;

private:
    TButton* button_;
    int& busy_;
};

} // namespace obnovnik
