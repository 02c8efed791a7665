/*
 * Replays the user's own actions on controls found by name. Each action sets the control's state
 * through its setter, so listeners hear of the change, and then runs the control's OnUserAction. A
 * name that matches nothing, or a control that does not take that action, leaves everything
 * untouched and returns false.
 */
#include "app/controls.h"

namespace obnovnik {

namespace {

void RunHandler(TControl& control) {
    // A control without a handler still counts as acted on; nothing more happens.
    if (control.OnUserAction) {
        control.OnUserAction();
    }
}

} // namespace

bool TControls::UserEdited(std::string_view name, const std::string& text) {
    TControl* control = Find(name);
    if (control == nullptr) {
        return false;
    }
    // The handler runs even when the text was unchanged and so no listener heard anything.
    if (auto* edit = dynamic_cast<TEdit*>(control)) {
        edit->setText(text);
    } else if (auto* combo = dynamic_cast<TComboBox*>(control)) {
        combo->setText(text);
    } else {
        return false;
    }
    RunHandler(*control);
    return true;
}

bool TControls::UserClicked(std::string_view name) {
    TControl* control = Find(name);
    // Only a click checks visibility and enablement; edits and selections also go through on
    // hidden or disabled controls.
    if (control == nullptr || !control->Enabled() || !control->Visible()) {
        return false;
    }
    if (auto* box = dynamic_cast<TCheckBox*>(control)) {
        // The box is toggled before its handler runs, so the handler sees the new state.
        box->setChecked(!box->Checked());
    } else if (dynamic_cast<TButton*>(control) == nullptr) {
        return false;
    }
    RunHandler(*control);
    return true;
}

bool TControls::UserSelected(std::string_view name, int index) {
    TControl* control = Find(name);
    if (control == nullptr) {
        return false;
    }
    if (auto* group = dynamic_cast<TRadioGroup*>(control)) {
        // The range is checked here because setItemIndex would clamp a bad index instead of
        // refusing it.
        if (index < 0 || index >= static_cast<int>(group->Items().size())) {
            return false;
        }
        group->setItemIndex(index);
    } else if (auto* combo = dynamic_cast<TComboBox*>(control)) {
        if (index < 0 || index >= static_cast<int>(combo->Items().size())) {
            return false;
        }
        // A combo keeps no index: picking item i sets its text to that item.
        combo->setText(combo->Items()[static_cast<size_t>(index)]);
    } else {
        return false;
    }
    RunHandler(*control);
    return true;
}

} // namespace obnovnik
