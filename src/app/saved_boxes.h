#pragma once

#include "app/tmain.h"

namespace obnovnik {

// The two "Shrani/naloži" boxes are parameters of the backup and the restore; a step that sets
// them gives the user back what they had chosen, also when something escapes.
class TSavedBoxes {
public:
    explicit TSavedBoxes(TMain& main)
        : main_(main), programs_(main.cbShraniPrograme.Checked()),
          data_(main.cbShraniPodatke.Checked()) {}
    ~TSavedBoxes() {
        main_.cbShraniPrograme.setChecked(programs_);
        main_.cbShraniPodatke.setChecked(data_);
    }
    TSavedBoxes(const TSavedBoxes&) = delete;
    TSavedBoxes& operator=(const TSavedBoxes&) = delete;

private:
    TMain& main_;
    bool programs_;
    bool data_;
};

} // namespace obnovnik
