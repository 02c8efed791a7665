#pragma once

#include "app/controls.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class QObject;

namespace obnovnik {

class TMain;

// One widget per control of TMain, named as the control, kept in step both ways: a change
// that TMain makes shows in the widget (set under QSignalBlocker, so it never runs a handler),
// and only the user's own actions reach TMain, through its User... calls.
//
// Widgets by kind: edit QLineEdit (masked for passwords), check box QCheckBox, combo an
// editable QComboBox, radio group a QGroupBox of QRadioButtons, button QPushButton, label
// QLabel, memo a read-only QPlainTextEdit; a page is a plain QWidget, or a QGroupBox when it
// lies on another page. Where the widgets go is the layout's business.
class ControlBinding {
public:
    // The widgets are children of `owner` until a layout moves them.
    ControlBinding(TMain& main, QWidget& owner);
    // Another window's controls (a dialog of TMain's); `busy` tells that a step is running.
    ControlBinding(TControls& controls, std::function<bool()> busy, QWidget& owner);
    ~ControlBinding();
    ControlBinding(const ControlBinding&) = delete;
    ControlBinding& operator=(const ControlBinding&) = delete;

    QWidget* WidgetOf(const TControl& control) const;
    QWidget* WidgetOf(std::string_view name) const;

    // Called after a change has been applied to its widget, so the layout can follow (rows,
    // tabs, labels it made itself).
    std::function<void(TControl&, TChange)> AfterChange;

    // A user action is being handled (its handler may run a step that lets events through).
    bool Acting() const { return acting_ > 0; }

private:
    void Create(TControl& control, QWidget& owner);
    void ConnectUser(TControl& control, QWidget& widget);
    void Apply(TControl& control, TChange change);
    void SyncAll(TControl& control);
    // Runs a user action, unless a step is running and the control has a handler; afterwards
    // the widget shows TMain's state again, so a refused action does not leave it changed.
    void Act(const TControl& control, const std::function<void()>& action);
    // A combo's typed text is TMain's at once; its handler runs when the typing is finished
    // (Enter, leaving the field).
    void CommitComboEdit(const std::string& name);

    TControls& controls_;
    std::function<bool()> busy_;
    int listenerId_ = 0;
    int acting_ = 0;
    // Owns the connections, so that none outlives the binding.
    std::unique_ptr<QObject> context_;
    std::map<const TControl*, QPointer<QWidget>> widgets_;
    std::map<std::string, bool> pendingComboEdit_;
};

} // namespace obnovnik
