#include "app/paths.h"
#include "app/tmain.h"
#include "app/trunning.h"
#include "platform/messagebox.h"

namespace obnovnik {

void TMain::bDelajClick() {
    TRunning running(&bDelaj, busy_);
    DoUpgrade();
}

// The two boxes are the backup's parameters; the user's choice comes back afterwards.
void TMain::bBackupClick() {
    TRunning running(&bBackup, busy_);
    const bool programs = cbShraniPrograme.Checked();
    const bool data = cbShraniPodatke.Checked();
    DoBackup("BKP");
    cbShraniPrograme.setChecked(programs);
    cbShraniPodatke.setChecked(data);
}

void TMain::bRestoreClick() {
    if (!AskYesNo("Ali res želite naložiti varnostno kopijo?")) {
        return;
    }
    TRunning running(&bRestore, busy_);
    DoRestore();
}

void TMain::bPosljiPodatkeClick() {
    TRunning running(&bPosljiPodatke, busy_);
    if (rgPodporaPosiljanje.ItemIndex() == 0) {
        DoSendFTP();
    } else {
        DoSendMail();
    }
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

} // namespace obnovnik
