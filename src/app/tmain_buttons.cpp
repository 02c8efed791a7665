#include "app/leftovers.h"
#include "app/paths.h"
#include "app/saved_boxes.h"
#include "app/site_lock.h"
#include "app/tmain.h"
#include "app/trunning.h"
#include "platform/messagebox.h"
#include "platform/unc_path.h"

#include <optional>

namespace obnovnik {

void TMain::bDelajClick() {
    RunAction(&bDelaj, [&] { DoUpgrade(); });
}

// The two boxes are the backup's parameters; the user's choice comes back afterwards.
void TMain::bBackupClick() {
    RunAction(&bBackup, [&] {
        const TSavedBoxes saved(*this);
        DoBackup("BKP");
    });
}

void TMain::bRestoreClick() {
    if (!AskYesNo("Ali res želite naložiti varnostno kopijo?")) {
        return;
    }
    RunAction(&bRestore, [&] { DoRestore(); });
}

// The support gets a fresh backup of the database alone.
void TMain::bPosljiPodatkeClick() {
    RunAction(&bPosljiPodatke, [&] {
        const TSavedBoxes saved(*this);
        cbShraniPrograme.setChecked(false);
        cbShraniPodatke.setChecked(true);
        if (!DoBackup("PP")) {
            return;
        }
        if (rgPodporaPosiljanje.ItemIndex() == 0) {
            DoSendFTP();
        } else {
            DoSendMail();
        }
    });
}

void TMain::bIskanjeProxyHttpClick() {
    IskanjeProxyF.FormShow();
    if (OnShowProxySearch) {
        OnShowProxySearch();
    }
}

// The field gets the chosen folder; on cancel it keeps its text.
void TMain::FolderButton(TEdit& field) {
    if (!OnOpenFileDialog) {
        return;
    }
    if (const auto chosen = OnOpenFileDialog({"", "", field.Text(), true})) {
        field.setText(*chosen);
    }
}

void TMain::fsPotDoTempaClick() {
    FolderButton(fPotDoTempa);
}

void TMain::fsPotZaBackupClick() {
    FolderButton(fPotZaBackup);
}

void TMain::fsPotDoProgramaClick() {
    FolderButton(fPotDoPrograma);
}

void TMain::RemoveLeftoversOfKilledRuns() {
    std::string backups;
    try {
        backups = WorkstationPath(fPotZaBackup.Text());
    } catch (const std::exception&) {
        // An untranslatable backup folder is reported by the action that uses it.
    }
    for (const std::string& path :
         RemoveLeftovers(fPotDoPrograma.Text(), fPotDoTempa.Text(), backups)) {
        Log("Obvestilo: Odstranjena je začasna datoteka prekinjenega dela: '" + path + "'.");
    }
}

bool TMain::RunAction(TButton* button, const std::function<void()>& action) {
    // One lock per process: an action inside another (the run's backup, say) holds it already.
    std::optional<TSiteLock> lock;
    if (busy_ == 0) {
        lock.emplace(fPotDoTempa.Text());
        if (lock->Taken()) {
            Log(SiteTakenText(fPotDoTempa.Text()));
            return false;
        }
        if (lock->Fd() >= 0) {
            RemoveLeftoversOfKilledRuns();
        }
    }
    {
        TRunning running(button, busy_);
        struct Held {
            int& fd;
            bool outermost;
            ~Held() {
                if (outermost) {
                    fd = -1;
                }
            }
        } const held{siteLockFd_, lock.has_value()};
        if (lock) {
            siteLockFd_ = lock->Fd();
        }
        action();
    }
    // A stop that came while the action ran closes the window once it is done.
    if (busy_ == 0 && stopSignal_ != 0) {
        Close();
    }
    return true;
}

void TMain::RunBusy(TButton* button, const std::function<void()>& action) {
    TRunning running(button, busy_);
    action();
}

} // namespace obnovnik
