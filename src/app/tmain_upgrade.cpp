#include "app/saved_boxes.h"
#include "app/tmain.h"

namespace obnovnik {

namespace {

// Puts back what the failed run changed and its backup holds: programs and update files first,
// then the database. OLAP warehouses are never rolled back.
void Rollback(TMain& main) {
    const TSavedBoxes saved(main);
    main.RollingBack = true;
    struct Done {
        TMain& main;
        ~Done() { main.RollingBack = false; }
    } const done{main};
    if (main.ProgramsTouched) {
        main.cbShraniPrograme.setChecked(main.ProgramsSaved);
        main.cbShraniPodatke.setChecked(false);
        const bool restored = main.DoRestore() && main.cbShraniPrograme.Checked();
        main.Log(restored
                     ? "Obvestilo: Vzpostavljeno je stanje programov in novosti pred nadgradnjo."
                     : "Napaka: Stanja programov in novosti pred nadgradnjo ni mogoče samodejno "
                       "vzpostaviti!");
    } else {
        main.Log("Obvestilo: Stanja programov in novosti pred nadgradnjo ni potrebno "
                 "vzpostavljati.");
    }
    if (main.DatabaseTouched) {
        main.cbShraniPrograme.setChecked(false);
        main.cbShraniPodatke.setChecked(main.DataSaved);
        const bool restored = main.DoRestore() && main.cbShraniPodatke.Checked();
        main.Log(restored ? "Obvestilo: Vzpostavljeno je stanje podatkov pred nadgradnjo."
                          : "Napaka: Stanja podatkov pred nadgradnjo ni mogoče samodejno "
                            "vzpostaviti!");
    } else {
        main.Log("Obvestilo: Stanja podatkov pred nadgradnjo ni potrebno vzpostavljati.");
    }
}

} // namespace

bool TMain::DoUpgrade() {
    ProgramsSaved = false;
    DataSaved = false;
    ProgramsTouched = false;
    DatabaseTouched = false;
    OlapChanged = false;
    // The frame's end line is the run's outcome; the rollback follows it.
    const bool ok = RunStep(
        "Začetek: Nadgradnja (" + OwnBuild + ")",
        [&] {
            VersionCheck = !cbNadgradiVse.Checked();
            bool result = true;
            if (cbShraniPrograme.Checked() || cbShraniPodatke.Checked()) {
                CheckStop();
                result = DoBackup("BKP");
                ProgramsSaved = result && cbShraniPrograme.Checked();
                DataSaved = result && cbShraniPodatke.Checked();
            }
            if (result && cbDownloadFTP.Checked()) {
                CheckStop();
                result = DoDownload();
            }
            if (result && cbNadgradiPrograme.Checked()) {
                // Set even when the copy throws: it may have replaced programs by then.
                CheckStop();
                ProgramsTouched = true;
                result = DoCopyExe();
            }
            if (result && cbNadgradiPodatke.Checked()) {
                CheckStop();
                result = DoBazovnik();
            }
            if (result && cbNadgradiOlap.Checked()) {
                CheckStop();
                result = DoNadgradiOlap();
            }
            // A stop during the last step's work that could not be cancelled fails the run too.
            CheckStop();
            return result;
        },
        [](bool result) {
            return std::string(result ? "Konec: Nadgradnja uspešna"
                                      : "Konec: Nadgradnja ni bila uspešna");
        });
    if (!ok) {
        Rollback(*this);
    }
    Status("Konec");
    return ok;
}

} // namespace obnovnik
