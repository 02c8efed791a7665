// Every control of TMain has its widget, and a change on either side shows on the other.

#include "unit/gui/window_harness.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <map>
#include <memory>

namespace obnovnik::testing {
namespace {

// Maps a control's kind to the Qt class its widget must inherit; the check uses inherits, so a
// subclass also passes.
const char* WidgetClass(const TControl& control) {
    switch (control.Kind()) {
    case TControlKind::Edit:
        return "QLineEdit";
    case TControlKind::CheckBox:
        return "QCheckBox";
    case TControlKind::ComboBox:
        return "QComboBox";
    case TControlKind::RadioGroup:
        return "QGroupBox";
    case TControlKind::Button:
        return "QPushButton";
    case TControlKind::Label:
        return "QLabel";
    case TControlKind::Page:
        // A page with an empty Page name is a bare QWidget; one with a name is drawn as a titled
        // group box.
        return control.Page.empty() ? "QWidget" : "QGroupBox";
    case TControlKind::Memo:
        return "QPlainTextEdit";
    }
    // Returned only for a kind that the switch does not list.
    return "";
}

using WindowBinding = WindowTest;

// Every control shown and enabled, its handler counting the runs per control name.
std::shared_ptr<std::map<std::string, int>> CountUserActions(TMain& main) {
    // Held by shared_ptr so the lambdas stored in the controls keep the map alive, and the test
    // reads the same counts.
    auto handled = std::make_shared<std::map<std::string, int>>();
    for (TControl* control : main.Controls().All()) {
        // Shown and enabled, so that every widget accepts the keys and clicks sent later.
        control->setVisible(true);
        control->setEnabled(true);
        // The name is captured by value, so each handler counts under its own control's name.
        control->OnUserAction = [handled, name = control->Name()] { ++(*handled)[name]; };
    }
    return handled;
}

TEST_F(WindowBinding, EveryControlHasExactlyOneWidgetOfItsKind) {
    Start();
    ASSERT_FALSE(main.Controls().All().empty());
    for (const TControl* control : main.Controls().All()) {
        SCOPED_TRACE(control->Name());
        // findChildren searches every descendant, so a count of one means the name is unique in
        // the whole window.
        const auto widgets =
            window->findChildren<QWidget*>(QString::fromStdString(control->Name()));
        ASSERT_EQ(widgets.size(), 1);
        EXPECT_TRUE(widgets.front()->inherits(WidgetClass(*control)))
            << widgets.front()->metaObject()->className();
        // For edits, the widget's password echo mode must match the control's Password flag.
        if (const auto* edit = dynamic_cast<const TEdit*>(control)) {
            EXPECT_EQ(qobject_cast<QLineEdit*>(widgets.front())->echoMode() == QLineEdit::Password,
                      edit->Password);
        }
    }
}

TEST_F(WindowBinding, ChangesMadeByTMainShowInTheWidgetsAndRunNoHandler) {
    Start();
    // No handler may show a box during these changes; the count is compared again after the loop.
    const size_t boxesBefore = boxes->shown.size();
    for (TControl* control : main.Controls().All()) {
        SCOPED_TRACE(control->Name());
        QWidget* widget = Widget(control->Name());
        ASSERT_NE(widget, nullptr);
        int tabIndex = -1;
        // For a page shown as a tab, caption, enabled state and visibility are read from the tab
        // rather than from the widget.
        QTabWidget* tabs = TabsOf(widget, tabIndex);

        if (auto* edit = dynamic_cast<TEdit*>(control)) {
            edit->setText("Vrednost čšž");
            EXPECT_EQ(qobject_cast<QLineEdit*>(widget)->text(), QStringLiteral("Vrednost čšž"));
        } else if (auto* box = dynamic_cast<TCheckBox*>(control)) {
            box->setChecked(!box->Checked());
            EXPECT_EQ(qobject_cast<QCheckBox*>(widget)->isChecked(), box->Checked());
        } else if (auto* combo = dynamic_cast<TComboBox*>(control)) {
            combo->setItems({"prvi", "drugi"});
            // A text that is not among the items must still appear as the editable combo's current
            // text.
            combo->setText("tretji");
            auto* comboWidget = qobject_cast<QComboBox*>(widget);
            ASSERT_EQ(comboWidget->count(), 2);
            EXPECT_EQ(comboWidget->itemText(0).toStdString(), combo->Items()[0]);
            EXPECT_EQ(comboWidget->currentText(), QStringLiteral("tretji"));
        } else if (auto* group = dynamic_cast<TRadioGroup*>(control)) {
            auto* buttons = widget->findChild<QButtonGroup*>();
            group->setItemIndex(1);
            EXPECT_EQ(buttons->checkedId(), 1);
            // Index -1 must leave no button checked in the group.
            group->setItemIndex(-1);
            EXPECT_EQ(buttons->checkedButton(), nullptr);
        } else if (auto* memo = dynamic_cast<TMemo*>(control)) {
            memo->Add("Začetek: preskus");
            EXPECT_TRUE(qobject_cast<QPlainTextEdit*>(widget)->toPlainText().endsWith(
                QStringLiteral("Začetek: preskus")));
            memo->Clear();
            EXPECT_TRUE(qobject_cast<QPlainTextEdit*>(widget)->toPlainText().isEmpty());
        }

        // Edits, combos and memos have no caption to check. The tab is tried first because a page
        // may also be a group box; then label text, group title and button text.
        if (control->Kind() != TControlKind::Edit && control->Kind() != TControlKind::ComboBox &&
            control->Kind() != TControlKind::Memo) {
            control->setCaption("Nov napis");
            QString shown;
            if (tabs != nullptr) {
                shown = tabs->tabText(tabIndex);
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                shown = label->text();
            } else if (auto* groupBox = qobject_cast<QGroupBox*>(widget)) {
                shown = groupBox->title();
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                shown = button->text();
            }
            EXPECT_EQ(shown, QStringLiteral("Nov napis"));
        }

        control->setEnabled(false);
        EXPECT_FALSE(tabs != nullptr ? tabs->isTabEnabled(tabIndex) : widget->isEnabled());
        control->setEnabled(true);
        EXPECT_TRUE(tabs != nullptr ? tabs->isTabEnabled(tabIndex) : widget->isEnabled());

        control->setVisible(false);
        // isHidden is used because isVisible also depends on ancestors, such as a page on a tab
        // that is not current.
        EXPECT_FALSE(tabs != nullptr ? tabs->isTabVisible(tabIndex) : !widget->isHidden());
        control->setVisible(true);
        EXPECT_TRUE(tabs != nullptr ? tabs->isTabVisible(tabIndex) : !widget->isHidden());
    }
    EXPECT_EQ(boxes->shown.size(), boxesBefore);
}

TEST_F(WindowBinding, TheUsersActionsReachTMainAndRunTheHandlerOnce) {
    Start();
    const auto handled = CountUserActions(main);
    for (TControl* control : main.Controls().All()) {
        SCOPED_TRACE(control->Name());
        QWidget* widget = Widget(control->Name());
        // Makes the tab that holds the widget current, so that keys and clicks reach it.
        BringToFront(widget);

        if (auto* edit = dynamic_cast<TEdit*>(control)) {
            const std::string before = edit->Text();
            QTest::keyClicks(widget, "ab");
            EXPECT_EQ(edit->Text(), before + "ab");
            // Two keys give two edits, and so two runs.
            EXPECT_EQ((*handled)[control->Name()], 2); // one per edit, as the user typed
        } else if (auto* box = dynamic_cast<TCheckBox*>(control)) {
            const bool before = box->Checked();
            QTest::keyClick(widget, Qt::Key_Space);
            EXPECT_EQ(box->Checked(), !before);
            EXPECT_EQ(qobject_cast<QCheckBox*>(widget)->isChecked(), box->Checked());
            EXPECT_EQ((*handled)[control->Name()], 1);
        } else if (auto* combo = dynamic_cast<TComboBox*>(control)) {
            auto* comboWidget = qobject_cast<QComboBox*>(widget);
            const std::string before = combo->Text();
            // Typing goes into the combo's line edit; the handler runs only on Return.
            QTest::keyClicks(comboWidget->lineEdit(), "ab");
            EXPECT_EQ(combo->Text(), before + "ab");
            EXPECT_EQ((*handled)[control->Name()], 0) << "the handler waits for the end of typing";
            QTest::keyClick(comboWidget->lineEdit(), Qt::Key_Return);
            EXPECT_EQ((*handled)[control->Name()], 1);

            combo->setItems({"prvi", "drugi"});
            combo->setText(combo->Items()[0]);
            // Down moves from item 0 to item 1, which counts as the second user action.
            QTest::keyClick(comboWidget, Qt::Key_Down);
            EXPECT_EQ(combo->Text(), comboWidget->itemText(1).toStdString());
            EXPECT_EQ((*handled)[control->Name()], 2);
        } else if (auto* group = dynamic_cast<TRadioGroup*>(control)) {
            // Picks an index other than the current one: 1 becomes 0, anything else becomes 1.
            const int other = group->ItemIndex() == 1 ? 0 : 1;
            QAbstractButton* button = widget->findChild<QButtonGroup*>()->button(other);
            QTest::keyClick(button, Qt::Key_Space);
            EXPECT_EQ(group->ItemIndex(), other);
            EXPECT_EQ((*handled)[control->Name()], 1);
        } else if (control->Kind() == TControlKind::Button) {
            // A button is tested only by a mouse click.
            QTest::mouseClick(widget, Qt::LeftButton);
            EXPECT_EQ((*handled)[control->Name()], 1);
        }
    }
}

// A screen reader toggles a box or a radio button without a click.
TEST_F(WindowBinding, AToggleThroughAccessibilityReachesTMain) {
    Start();
    const auto handled = CountUserActions(main);
    // An ASSERT inside this lambda returns only from the lambda, so the expectations after the
    // call still run.
    const auto toggle = [](QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    for (TControl* control : main.Controls().All()) {
        SCOPED_TRACE(control->Name());
        QWidget* widget = Widget(control->Name());
        if (auto* box = dynamic_cast<TCheckBox*>(control)) {
            const bool before = box->Checked();
            toggle(widget);
            EXPECT_EQ(box->Checked(), !before);
            EXPECT_EQ((*handled)[control->Name()], 1);
        } else if (auto* group = dynamic_cast<TRadioGroup*>(control)) {
            const int other = group->ItemIndex() == 1 ? 0 : 1;
            toggle(widget->findChild<QButtonGroup*>()->button(other));
            EXPECT_EQ(group->ItemIndex(), other);
            EXPECT_EQ((*handled)[control->Name()], 1);
        }
    }
}

// cbVantor's handler checks the box again when the company table does not open.
TEST_F(WindowBinding, AWidgetShowsTMainsStateAfterAHandlerUndidTheUsersChange) {
    Start();
    // The box starts checked, Space unchecks it, and the handler checks it again and shows one
    // warning; the widget must end up checked like TMain.
    auto* box = Widget<QCheckBox>("cbVantor");
    ASSERT_TRUE(main.cbVantor.Checked());
    BringToFront(box);
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(main.cbVantor.Checked());
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(boxes->Texts(MsgIcon::Warning).size(), 1);
}

} // namespace
} // namespace obnovnik::testing
