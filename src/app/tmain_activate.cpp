#include "app/tmain.h"

namespace obnovnik {

void TMain::FormActivate() {
    Caption = "Avtomatsko nadgrajevanje";
    if (!FirstActivation || terminated_) {
        return;
    }
    // Cleared before the switch runs: a step lets events through, and an activation meanwhile
    // must not start it a second time.
    FirstActivation = false;
    DispatchSwitch();
    Repaint();
}

void TMain::DispatchSwitch() {
    if (CommandSwitch == "/A" && DryRun) {
        // Without the site's lock: a look that changes nothing must not keep a real run out.
        RunBusy(&bDelaj, [&] { SwitchOutcome = DoDryRun(); });
    } else if (CommandSwitch == "/A") {
        RunAction(&bDelaj, [&] { SwitchOutcome = DoUpgrade(); });
    } else if (CommandSwitch == "/B") {
        SwitchOutcome = false;
        RunAction(&bBackup, [&] { SwitchOutcome = DoBackup("BKP"); });
        Close();
    } else if (CommandSwitch == "/R") {
        SwitchOutcome = false;
        RunAction(&bRestore, [&] { SwitchOutcome = DoRestore(); });
        Close();
    } else if (CommandSwitch == "/L") {
        TickCount = 0;
        CountdownActive = true;
        Timer.start(static_cast<int>(TickInterval.count()));
    }
}

} // namespace obnovnik
