// The window's own rules: what the mode shows, no close and no second run while a step runs,
// closing when TMain asks, the folder buttons' dialogs.

#include "unit/gui/window_harness.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace obnovnik::testing {
namespace {

// Each instance runs the same test with the mode string from INSTANTIATE_TEST_SUITE_P passed to
// Start.
class WindowModes : public WindowTest, public ::testing::WithParamInterface<const char*> {};

// What the window shows follows each control's Visible, also where rows and tabs hold several.
TEST_P(WindowModes, TheWindowShowsExactlyTheVisibleControls) {
    Start(GetParam());
    for (const TControl* control : main.Controls().All()) {
        SCOPED_TRACE(control->Name());
        QWidget* widget = Widget(control->Name());
        int index = -1;
        // When TabsOf returns a tab widget, index holds the control's tab in it, and visibility is
        // checked on that tab, not on the widget.
        if (QTabWidget* tabs = TabsOf(widget, index)) {
            EXPECT_EQ(tabs->isTabVisible(index), control->Visible());
            continue;
        }
        const TControl* page = main.Controls().Find(control->Page);
        // A control on a hidden page is skipped, because its widget reports hidden whatever the
        // control's own Visible says.
        if (page != nullptr && !page->Visible()) {
            continue;
        }
        BringToFront(widget);
        // isVisibleTo the window is false when the widget or any parent up to the window is
        // hidden, so a hidden row hides its controls too.
        EXPECT_EQ(widget->isVisibleTo(window.get()), control->Visible());
    }
}

INSTANTIATE_TEST_SUITE_P(AdministratorAndWorkstation, WindowModes,
                         ::testing::Values("ADMIN", "WORKSTATION"));

TEST_F(WindowTest, ARowComesBackWithTheControlsInIt) {
    Start();
    // These preconditions make sure the later visibility comes from the key press and not from the
    // start state.
    ASSERT_EQ(main.fRASConnection.ItemIndex(), 0);
    ASSERT_FALSE(Widget("fRASService")->isVisibleTo(window.get()));
    BringToFront(Widget("fRASConnection"));
    // Space on the second choice of fRASConnection selects it, which is the choice that must bring
    // the RAS rows back.
    QTest::keyClick(Widget("fRASConnection_1"), Qt::Key_Space);
    for (const char* name : {"lRASService", "fRASService", "lRASPassword", "fRASPassword"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Widget(name)->isVisibleTo(window.get()));
    }
}

TEST_F(WindowTest, TabMovesThroughAPageInTheOrderOfItsRows) {
    Start();
    window->activateWindow();
    // Focus moves take effect only in an active window, so the test waits for activation before
    // setting focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Widget("fPotDoPrograma")->setFocus();
    for (const char* next : {"fsPotDoPrograma", "fPotDoTempa", "fsPotDoTempa", "fPotZaBackup"}) {
        SCOPED_TRACE(next);
        // Each Tab goes to whatever widget has focus now, so the chain follows the window's tab
        // order step by step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Widget(next));
    }
}

TEST_F(WindowTest, TheCaptionIsTheProgramsOwn) {
    Start();
    window->Activate();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Avtomatsko nadgrajevanje"));
}

TEST_F(WindowTest, WhileAStepRunsTheWindowNeitherClosesNorStartsAnotherStep) {
    Start();
    auto* delaj = Widget<QPushButton>("bDelaj");
    auto* backup = Widget<QPushButton>("bBackup");
    auto* vantor = Widget<QCheckBox>("cbVantor");
    int backups = 0;
    // These counters count user actions that get through during the step. Both must stay zero.
    main.bBackup.OnUserAction = [&] { ++backups; };
    int vantorClicks = 0;
    main.cbVantor.OnUserAction = [&] { ++vantorClicks; };
    const bool vantorChecked = main.cbVantor.Checked();
    int edits = 0;
    // fCopyTime has no handler, so the typed key below shows whether the field itself still takes
    // input during a step.
    ASSERT_FALSE(main.fCopyTime.OnUserAction);
    // Both start true so that, if DuringUpgrade never runs, the EXPECT_FALSE checks fail instead
    // of passing by default.
    bool closedMeanwhile = true;
    bool buttonEnabledMeanwhile = true;
    main.DuringUpgrade = [&] {
        buttonEnabledMeanwhile = delaj->isEnabled();
        // close() returns false when the window refused the close.
        closedMeanwhile = window->close();
        delaj->click(); // what the user cannot do to a disabled button, tried all the same
        backup->click();
        vantor->click();
        QTest::keyClicks(Widget("fCopyTime"), "5"); // a field without a handler still takes it
        // edits is 1 only when the typed character landed and the text reads exactly "105".
        edits = main.fCopyTime.Text() == "105" ? 1 : 0;
    };
    BringToFront(delaj);
    QTest::mouseClick(delaj, Qt::LeftButton);
    EXPECT_EQ(main.upgrades, 1);
    EXPECT_FALSE(buttonEnabledMeanwhile);
    EXPECT_FALSE(closedMeanwhile);
    EXPECT_EQ(backups, 0);
    EXPECT_EQ(vantorClicks, 0);
    // The model and the widget must both still hold the state read before the click.
    EXPECT_EQ(main.cbVantor.Checked(), vantorChecked);
    EXPECT_EQ(vantor->isChecked(), vantorChecked);
    EXPECT_EQ(edits, 1);
    // After the step returns, the button is enabled again and closing is accepted.
    EXPECT_TRUE(delaj->isEnabled());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->close());
}

TEST_F(WindowTest, ClosingSavesTheLogFileOnce) {
    Start();
    main.Log("Začetek: preskus");
    EXPECT_TRUE(window->close());
    // The second close must not write another log, so the folder is expected to hold exactly one
    // .log file.
    window->close();
    size_t logs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Folder("novosti"))) {
        logs += entry.path().extension() == ".log" ? 1 : 0;
    }
    EXPECT_EQ(logs, 1);
}

TEST_F(WindowTest, TheWindowClosesWhenTMainAsksAfterTheStepHasReturned) {
    Start();
    main.DuringUpgrade = [&] {
        // main.Close from inside the step must not hide the window while the step is still
        // running.
        main.Close();
        EXPECT_TRUE(window->isVisible()) << "closed under the running step";
    };
    QTest::mouseClick(Widget("bDelaj"), Qt::LeftButton);
    // The close is expected to happen only after the step returns, so the test waits for the
    // window to hide instead of checking right after the click.
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
}

// Answers the next modal file dialog with this folder, or cancels it.
void AnswerFolderDialog(const std::string& folder, bool& asked) {
    // A zero-delay timer is queued before the click and runs in the modal dialog's own event loop,
    // once the dialog is showing.
    QTimer::singleShot(0, [folder, &asked] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // If no file dialog is modal, asked stays false and the field keeps its old text.
        if (dialog == nullptr) {
            return; // the test's check of the field fails
        }
        asked = true;
        // An empty folder means the dialog is to be cancelled.
        if (folder.empty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(QString::fromStdString(folder));
        static_cast<QDialog*>(dialog)->accept(); // public in QDialog
    });
}

TEST_F(WindowTest, AFolderButtonPutsTheChosenFolderIntoItsField) {
    Start();
    const std::string chosen = Folder("izbrana");
    bool asked = false;
    // The answer has to be queued before the click, because the click blocks until the modal
    // dialog ends.
    AnswerFolderDialog(chosen, asked);
    QTest::mouseClick(Widget("fsPotDoTempa"), Qt::LeftButton);
    EXPECT_TRUE(asked);
    EXPECT_EQ(main.fPotDoTempa.Text(), chosen);
    // Both the model field and its line edit must hold the chosen folder.
    EXPECT_EQ(Widget<QLineEdit>("fPotDoTempa")->text().toStdString(), chosen);
}

TEST_F(WindowTest, ACancelledFolderDialogLeavesTheField) {
    Start();
    const std::string before = main.fPotZaBackup.Text();
    bool asked = false;
    AnswerFolderDialog("", asked);
    QTest::mouseClick(Widget("fsPotZaBackup"), Qt::LeftButton);
    EXPECT_TRUE(asked);
    // A cancelled dialog must leave the model's text as it was before the click.
    EXPECT_EQ(main.fPotZaBackup.Text(), before);
}

} // namespace
} // namespace obnovnik::testing
