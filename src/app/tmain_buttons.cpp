#include "app/tmain.h"
#include "platform/messagebox.h"

namespace obnovnik {

namespace {

// While a step runs its button is disabled, so it cannot start a second run, and the window
// refuses to close.
class TRunning {
public:
    TRunning(TButton& button, int& busy) : button_(button), busy_(busy) {
        button_.setEnabled(false);
        ++busy_;
    }
    ~TRunning() {
        --busy_;
        button_.setEnabled(true);
    }
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;

private:
    TButton& button_;
    int& busy_;
};

std::string FolderOfFile(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return path;
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void TMain::bDelajClick() {
    TRunning running(bDelaj, busy_);
    DoUpgrade();
}

// The two boxes are the backup's parameters; the user's choice comes back afterwards.
void TMain::bBackupClick() {
    TRunning running(bBackup, busy_);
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
    TRunning running(bRestore, busy_);
    DoRestore();
}

void TMain::bPosljiPodatkeClick() {
    TRunning running(bPosljiPodatke, busy_);
    if (rgPodporaPosiljanje.ItemIndex() == 0) {
        DoSendFTP();
    } else {
        DoSendMail();
    }
}

void TMain::bIskanjeProxyHttpClick() {
    if (OnShowProxySearch) {
        OnShowProxySearch();
    }
}

// The field gets the folder of the chosen file; on cancel it keeps its text.
void TMain::FolderButton(TEdit& field) {
    if (!OnOpenFileDialog) {
        return;
    }
    if (const auto chosen = OnOpenFileDialog({"", "", field.Text()})) {
        field.setText(FolderOfFile(*chosen));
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
