/*
 * Builds one Qt widget for each TControl of a TControls collection and keeps the two in step in
 * both directions. The constructor creates every widget, then copies every control's state into
 * its widget, and only then registers a listener that passes each model change to Apply. User
 * signals are connected in ConnectUser and go through Act, which may refuse the action while the
 * program is busy, catches exceptions, and afterwards copies the control's state back into its
 * widget. Apply writes to widgets under QSignalBlocker, so the program's own changes never come
 * back as user input. Every connection uses context_ as its context object, so the connections end
 * when the binding is destroyed.
 */
#include "gui/controlbinding.h"

#include "app/tmain.h"
#include "gui/qtext.h"
#include "platform/messagebox.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <exception>
#include <utility>
#include <vector>

namespace obnovnik {

namespace {

// A caption is shown as it stands: '&' would otherwise turn into a shortcut.
QString ButtonText(const std::string& caption) {
    // Example: "A&B" becomes "A&&B", which Qt shows as "A&B".
    return ToQString(caption).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Only direct children are collected, which is where NewWidget places the radio buttons.
std::vector<QRadioButton*> RadioButtons(QWidget& box) {
    std::vector<QRadioButton*> buttons;
    for (QRadioButton* button : box.findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
        buttons.push_back(button);
    }
    return buttons;
}

// The widget class follows control.Kind(), and the static_casts below depend on Kind matching the
// control's class. Every widget gets owner as its parent, and an unmatched kind gets a plain
// QWidget.
QWidget* NewWidget(TControl& control, QWidget& owner) {
    const QString caption = ToQString(control.Caption());
    switch (control.Kind()) {
    case TControlKind::Edit: {
        auto* edit = new QLineEdit(&owner);
        if (static_cast<TEdit&>(control).Password) {
            edit->setEchoMode(QLineEdit::Password);
        }
        return edit;
    }
    case TControlKind::CheckBox:
        return new QCheckBox(ButtonText(control.Caption()), &owner);
    case TControlKind::ComboBox: {
        auto* combo = new QComboBox(&owner);
        // Editable so the user can type text that is not in the list.
        combo->setEditable(true);
        // Enter confirms the text; the list is TMain's.
        combo->setInsertPolicy(QComboBox::NoInsert);
        // Together with the next line this keeps the box wide enough for at least 20 characters.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(20);
        return combo;
    }
    case TControlKind::RadioGroup: {
        auto* box = new QGroupBox(caption, &owner);
        auto* layout = new QVBoxLayout(box);
        // Button ids are the item indices, so an id from idToggled indexes Items directly; object
        // names are then the control name plus "_" and the index, such as "Mode_0".
        auto* group = new QButtonGroup(box);
        const auto& items = static_cast<TRadioGroup&>(control).Items();
        for (size_t i = 0; i < items.size(); ++i) {
            auto* button = new QRadioButton(ButtonText(items[i]), box);
            button->setObjectName(ToQString(control.Name() + "_" + std::to_string(i)));
            group->addButton(button, static_cast<int>(i));
            layout->addWidget(button);
        }
        return box;
    }
    case TControlKind::Button:
        return new QPushButton(ButtonText(control.Caption()), &owner);
    case TControlKind::Label: {
        auto* label = new QLabel(caption, &owner);
        label->setTextFormat(Qt::PlainText);
        return label;
    }
    // A page with an empty Page is a top-level tab body and gets no frame; a nested page is a
    // group box titled with its caption.
    case TControlKind::Page:
        if (control.Page.empty()) {
            return new QWidget(&owner);
        }
        return new QGroupBox(caption, &owner);
    case TControlKind::Memo: {
        // Read-only because the lines come only from the TMemo through SyncAll and Apply.
        auto* memo = new QPlainTextEdit(&owner);
        memo->setReadOnly(true);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        return memo;
    }
    }
    return new QWidget(&owner);
}

} // namespace

// The busy check captures main by reference, so main has to outlive the binding.
ControlBinding::ControlBinding(TMain& main, QWidget& owner)
    : ControlBinding(
          main.Controls(), [&main] { return main.Busy(); }, owner) {}

ControlBinding::ControlBinding(TControls& controls, std::function<bool()> busy, QWidget& owner)
    : controls_(controls), busy_(std::move(busy)), context_(std::make_unique<QObject>()) {
    // Every widget exists before any sync, and the listener is added last, after all widgets
    // already show their controls' state.
    for (TControl* control : controls_.All()) {
        Create(*control, owner);
    }
    for (TControl* control : controls_.All()) {
        SyncAll(*control);
    }
    listenerId_ = controls_.AddListener(
        [this](TControl& control, TChange change) { Apply(control, change); });
}

// The listener captures this, so it is removed before the binding goes away.
ControlBinding::~ControlBinding() {
    controls_.RemoveListener(listenerId_);
}

// Null for a control that this binding did not create.
QWidget* ControlBinding::WidgetOf(const TControl& control) const {
    const auto found = widgets_.find(&control);
    return found == widgets_.end() ? nullptr : found->second.data();
}

QWidget* ControlBinding::WidgetOf(std::string_view name) const {
    const TControl* control = controls_.Find(name);
    return control == nullptr ? nullptr : WidgetOf(*control);
}

void ControlBinding::Create(TControl& control, QWidget& owner) {
    QWidget* widget = NewWidget(control, owner);
    widget->setObjectName(ToQString(control.Name()));
    if (!control.Hint.empty()) {
        widget->setToolTip(ToQString(control.Hint));
    }
    // A check box without a caption still needs a name for screen readers.
    if (control.Caption().empty() && !control.Hint.empty()) {
        widget->setAccessibleName(ToQString(control.Hint));
    }
    widgets_[&control] = widget;
    ConnectUser(control, *widget);
}

// Each lambda captures the name by value and the control by reference; CommitComboEdit instead
// looks the control up again by name.
void ControlBinding::ConnectUser(TControl& control, QWidget& widget) {
    QObject* context = context_.get();
    const std::string name = control.Name();
    switch (control.Kind()) {
    case TControlKind::Edit:
        // textEdited comes only from typing, never from setText, so program changes do not reach
        // UserEdited.
        QObject::connect(static_cast<QLineEdit*>(&widget), &QLineEdit::textEdited, context,
                         [this, &control, name](const QString& text) {
                             Act(control, [&] { controls_.UserEdited(name, ToStdString(text)); });
                         });
        break;
    case TControlKind::CheckBox:
        // `toggled`, not `clicked`: a screen reader's toggle action changes the box without a
        // click. The program's own changes come under a QSignalBlocker and never get here.
        QObject::connect(static_cast<QCheckBox*>(&widget), &QCheckBox::toggled, context,
                         [this, &control, name](bool checked) {
                             // A toggle that already matches the model's Checked state is ignored,
                             // so UserClicked runs only for a real change.
                             if (checked != static_cast<TCheckBox&>(control).Checked()) {
                                 Act(control, [&] { controls_.UserClicked(name); });
                             }
                         });
        break;
    case TControlKind::Button:
        QObject::connect(
            static_cast<QPushButton*>(&widget), &QPushButton::clicked, context,
            [this, &control, name] { Act(control, [&] { controls_.UserClicked(name); }); });
        break;
    case TControlKind::ComboBox: {
        auto* combo = static_cast<QComboBox*>(&widget);
        auto& model = static_cast<TComboBox&>(control);
        // Typing changes the text at once; the handler runs when the typing is finished, so
        // that a handler which connects somewhere does not run at every key.
        QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, context,
                         [this, &model, name](const QString& text) {
                             // Only the model's text changes here; the pending flag makes
                             // CommitComboEdit or activated run the handler later.
                             pendingComboEdit_[name] = true;
                             model.setText(ToStdString(text));
                         });
        QObject::connect(combo->lineEdit(), &QLineEdit::editingFinished, context,
                         [this, name] { CommitComboEdit(name); });
        QObject::connect(combo, &QComboBox::activated, context, [this, &model, name](int index) {
            // The flag is cleared here, so a later editingFinished finds nothing pending and does
            // not report the same text again. Example: type "abc" and then pick item 2 "xyz", and
            // UserSelected(name, 2) runs once; picking the item that equals the current text with
            // nothing typed runs nothing.
            const bool pending = pendingComboEdit_[name];
            pendingComboEdit_[name] = false;
            const auto& items = model.Items();
            const bool changes = index >= 0 && index < static_cast<int>(items.size()) &&
                                 items[static_cast<size_t>(index)] != model.Text();
            if (pending || changes) {
                Act(model, [&] { controls_.UserSelected(name, index); });
            }
        });
        break;
    }
    case TControlKind::RadioGroup: {
        // The group is the one NewWidget made inside the box. idToggled fires for both the button
        // turning off and the one turning on, and only the one turning on is passed on.
        auto* group = widget.findChild<QButtonGroup*>();
        QObject::connect(group, &QButtonGroup::idToggled, context,
                         [this, &control, name](int index, bool checked) {
                             if (checked) {
                                 Act(control, [&] { controls_.UserSelected(name, index); });
                             }
                         });
        break;
    }
    case TControlKind::Label:
    case TControlKind::Page:
    case TControlKind::Memo:
        break;
    }
}

// Runs the handler only when typed text is pending, and reads that text from the model, which
// textEdited has already updated. Nothing runs when the name no longer finds a TComboBox.
void ControlBinding::CommitComboEdit(const std::string& name) {
    auto pending = pendingComboEdit_.find(name);
    if (pending == pendingComboEdit_.end() || !pending->second) {
        return;
    }
    pending->second = false;
    auto* control = dynamic_cast<TComboBox*>(controls_.Find(name));
    if (control != nullptr) {
        const std::string text = control->Text();
        Act(*control, [&] { controls_.UserEdited(name, text); });
    }
}

// Only controls with an OnUserAction are refused while busy. Even a refused action ends in a
// resync, which puts the widget back to the model's state and so visibly undoes the user's change.
void ControlBinding::Act(const TControl& control, const std::function<void()>& action) {
    // A step lets events through while it waits; a handler run meanwhile would start a second
    // step inside it or pull the connection or the company table from under it.
    const bool refused = busy_() && control.OnUserAction;
    if (!refused) {
        ++acting_;
        try {
            action();
        } catch (const std::exception& e) {
            // Nothing may leave a Qt event handler; the steps catch their own, this is the rest.
            ShowError(e.what());
        }
        --acting_;
    }
    // The control is found again by name instead of through the reference, and the resync is
    // skipped when the name no longer finds it.
    if (TControl* found = controls_.Find(control.Name())) {
        SyncAll(*found);
    }
}

// A memo is rebuilt from all its lines. A combo box gets its items before its value, because
// refilling the items resets the edit text; then value, caption, enabled state and visibility
// follow.
void ControlBinding::SyncAll(TControl& control) {
    if (control.Kind() == TControlKind::Memo) {
        Apply(control, TChange::Cleared);
        QWidget* widget = WidgetOf(control);
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
            const QSignalBlocker blocker(memo);
            for (const std::string& line : static_cast<TMemo&>(control).Lines()) {
                memo->appendPlainText(ToQString(line));
            }
        }
        return;
    }
    if (control.Kind() == TControlKind::ComboBox) {
        Apply(control, TChange::Items);
    }
    for (TChange change : {TChange::Value, TChange::Caption, TChange::Enabled, TChange::Visible}) {
        Apply(control, change);
    }
}

// Writes one kind of change from the model into the control's widget. Nothing happens when the
// control has no widget here. AfterChange runs once the blockers are gone, for every change,
// including those that did not touch the widget.
void ControlBinding::Apply(TControl& control, TChange change) {
    QWidget* widget = WidgetOf(control);
    if (widget == nullptr) {
        return;
    }
    {
        const QSignalBlocker blocker(widget);
        switch (change) {
        case TChange::Value:
            switch (control.Kind()) {
            case TControlKind::Edit: {
                auto* edit = static_cast<QLineEdit*>(widget);
                const QString text = ToQString(static_cast<TEdit&>(control).Text());
                // Comparing first avoids setText when nothing changed, since setText moves the
                // cursor to the end.
                if (edit->text() != text) {
                    edit->setText(text);
                }
                break;
            }
            case TControlKind::CheckBox:
                static_cast<QCheckBox*>(widget)->setChecked(
                    static_cast<TCheckBox&>(control).Checked());
                break;
            case TControlKind::ComboBox: {
                auto* combo = static_cast<QComboBox*>(widget);
                const QString text = ToQString(static_cast<TComboBox&>(control).Text());
                if (combo->currentText() != text) {
                    // The inner line edit is a separate QObject, so the combo's own blocker does
                    // not silence it.
                    const QSignalBlocker editBlocker(combo->lineEdit());
                    combo->setEditText(text);
                }
                break;
            }
            case TControlKind::RadioGroup: {
                const int index = static_cast<TRadioGroup&>(control).ItemIndex();
                auto* group = widget->findChild<QButtonGroup*>();
                const QSignalBlocker groupBlocker(group);
                // A negative ItemIndex, such as -1, means no item, so every button is unchecked.
                if (index < 0) {
                    // An exclusive group cannot show "none" otherwise.
                    group->setExclusive(false);
                    for (QRadioButton* button : RadioButtons(*widget)) {
                        const QSignalBlocker buttonBlocker(button);
                        button->setChecked(false);
                    }
                    group->setExclusive(true);
                } else if (QAbstractButton* button = group->button(index)) {
                    const QSignalBlocker buttonBlocker(button);
                    button->setChecked(true);
                }
                break;
            }
            default:
                break;
            }
            break;
        case TChange::Items:
            if (control.Kind() == TControlKind::ComboBox) {
                auto& model = static_cast<TComboBox&>(control);
                auto* combo = static_cast<QComboBox*>(widget);
                const QSignalBlocker editBlocker(combo->lineEdit());
                // clear() also empties the edit text, so the model's text is put back after the
                // refill.
                combo->clear();
                for (const std::string& item : model.Items()) {
                    combo->addItem(ToQString(item));
                }
                combo->setEditText(ToQString(model.Text()));
            }
            break;
        case TChange::Visible:
            // A top-level page is a tab: the layout shows or hides the tab.
            if (control.Kind() != TControlKind::Page || !control.Page.empty()) {
                widget->setVisible(control.Visible());
            }
            break;
        case TChange::Enabled:
            widget->setEnabled(control.Enabled());
            break;
        case TChange::Caption:
            // Labels, group boxes and buttons, including check boxes, take a caption; edits, combo
            // boxes, memos and plain pages are left alone.
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                label->setText(ToQString(control.Caption()));
            } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
                box->setTitle(ToQString(control.Caption()));
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                button->setText(ButtonText(control.Caption()));
            }
            break;
        case TChange::LineAdded:
            // Appends only the last line, so each LineAdded stands for one added line.
            if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
                const auto& lines = static_cast<TMemo&>(control).Lines();
                if (!lines.empty()) {
                    memo->appendPlainText(ToQString(lines.back()));
                }
            }
            break;
        case TChange::Cleared:
            if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
                memo->clear();
            }
            break;
        }
    }
    if (AfterChange) {
        AfterChange(control, change);
    }
}

} // namespace obnovnik
