#include "app/stdproc.h"
#include "app/tmain.h"

namespace obnovnik {

// With CopyTime 10 the status counts 9 down to 0, then -1, and the copy starts on the eleventh
// tick.
void TMain::TimerTimer() {
    ++TickCount;
    if (!CountdownActive) {
        return;
    }
    if (Stopping()) {
        // Stopped before the copy began: nothing to put back.
        Timer.stop();
        CountdownActive = false;
        SwitchOutcome = false;
        return;
    }
    const int copyTime = StrToIntSafe(fCopyTime.Text());
    Status("Do kopiranja še: " + std::to_string(copyTime - TickCount) + " s.");
    if (TickCount > copyTime) {
        Timer.stop();
        CountdownActive = false;
        bool copied = false;
        RunAction(nullptr, [&] { copied = DoCopyExe(); });
        SwitchOutcome = copied;
        if (copied) {
            Close();
        }
    }
}

} // namespace obnovnik
