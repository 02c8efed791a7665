/*
 * Sets the form up for the stored program type. ApplyMode reads that type, shows or hides the
 * site-wide controls, and sets which steps are ticked and which may be changed. ApplyRasConnection
 * shows the dial-up fields only when a dial-up connection is chosen, and it runs again on each
 * click of that choice.
 */
#include "app/registryhandling.h"
#include "app/tmain.h"
#include "app/tmain_settings.h"

namespace obnovnik {

// Administrator mode shows the site-wide controls and selects every step; a workstation by
// default only copies new programs from the update folder into its program folder.
void TMain::ApplyMode() {
    // The value must equal ADMIN exactly for administrator mode. An absent value takes the
    // default, which is also ADMIN, so only a stored different value makes a workstation.
    AdminMode = RegReadString(kUpgradeKey, "ProgramType", defaults::kProgramType) == "ADMIN";
    const bool admin = AdminMode;
    for (TControl* c : std::initializer_list<TControl*>{
             &bPosljiPodatke, &bRestore, &tsInternet, &tsVarnostnekopije, &tsPodpora, &lVantor,
             &Vantor, &cbVantor, &lPodjetja, &fPotDoPodjetij, &fsPotDoPodjetij, &lPotZaBackup,
             &fPotZaBackup, &fsPotZaBackup}) {
        c->setVisible(admin);
    }
    const auto set = [](TCheckBox& box, bool checked, bool enabled) {
        box.setChecked(checked);
        box.setEnabled(enabled);
    };
    set(cbDownloadFTP, admin, admin);
    set(cbNadgradiVse, false, true);
    set(cbShraniPrograme, admin, admin);
    set(cbShraniPodatke, admin, admin);
    set(cbNadgradiPrograme, true, true);
    set(cbNadgradiPodatke, admin, admin);
    set(cbNadgradiOlap, admin && OlapAvailable, admin && OlapAvailable);
}

void TMain::ApplyRasConnection() {
    // Every index except 0 counts as dial-up.
    const bool dialUp = fRASConnection.ItemIndex() != 0;
    for (TControl* c : std::initializer_list<TControl*>{&lRASService, &fRASService, &lRASPassword,
                                                        &fRASPassword}) {
        c->setVisible(dialUp);
    }
}

void TMain::fRASConnectionClick() {
    ApplyRasConnection();
}

} // namespace obnovnik
