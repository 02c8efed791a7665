// The proxy search dialog: shown by the window's button without being modal, its controls bound,
// and no other action started while it searches, nor a search while a step runs.

#include "unit/gui/window_harness.h"

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <string>

namespace obnovnik::testing {
namespace {

// Fixture that opens the proxy dialog through the window and finds its fields by object name or by
// label buddy.
class ProxyDialog : public WindowTest {
protected:
    // Opens the dialog with the window's button, as the user does.
    QDialog* Open() {
        // The button sits on a tab page, so its tab is made current before the click.
        BringToFront(Widget("bIskanjeProxyHttp"));
        QTest::mouseClick(Widget("bIskanjeProxyHttp"), Qt::LeftButton);
        // The dialog is found among top-level widgets by visibility and title; nullptr means the
        // click showed nothing.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (dialog != nullptr && dialog->isVisible() &&
                dialog->windowTitle() == QStringLiteral("Iskanje proxy nastavitev")) {
                return dialog;
            }
        }
        return nullptr;
    }
    template <typename W> static W* In(QDialog* dialog, const char* name) {
        return dialog->findChild<W*>(QString::fromLatin1(name));
    }
    // Returns the text of the label whose buddy is the field, or an empty string when no label
    // points at it.
    static QString LabelOf(QDialog* dialog, QWidget* field) {
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->buddy() == field) {
                return label->text();
            }
        }
        return {};
    }
};

TEST_F(ProxyDialog, TheButtonShowsItWithItsControlsWithoutMakingItModal) {
    Start();
    // Set before opening, so that the dialog's fields show the host taken from this value.
    main.eProxyHttp.setText("proxy.podjetje.si:8080");
    QDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_EQ(dialog->size(), dialog->minimumSize());
    // Distance between the dialog's centre and the centre of the screen's free area; up to 8
    // pixels allows for the frame.
    const QPoint offCentre =
        dialog->geometry().center() - dialog->screen()->availableGeometry().center();
    // Centred before the first show, when the frame around it is not known yet.
    EXPECT_LE(offCentre.manhattanLength(), 8);

    const struct {
        const char* name;
        const char* label;
        const char* text;
    } edits[] = {{"eProxy", "Proxy:", "proxy.podjetje.si"},
                 {"ePortOd", "Port Od:", "21"},
                 {"ePortDo", "Port Do:", "21"},
                 {"eTimeOut", "Time Out:", "3"}};
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        auto* field = In<QLineEdit>(dialog, edit.name);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QString::fromUtf8(edit.text));
        EXPECT_EQ(LabelOf(dialog, field), QString::fromUtf8(edit.label));
    }
    EXPECT_EQ(In<QGroupBox>(dialog, "rgProtokol")->title(), QStringLiteral("Protokol"));
    EXPECT_EQ(In<QRadioButton>(dialog, "rgProtokol_0")->text(), QStringLiteral("HTTP"));
    // The protocol starts on index 1, not HTTP.
    EXPECT_TRUE(In<QRadioButton>(dialog, "rgProtokol_1")->isChecked());
    EXPECT_EQ(In<QPushButton>(dialog, "bIskanjeProxyHttp")->text(),
              QStringLiteral("Iskanje Proxy nastavitev"));
    EXPECT_EQ(In<QLabel>(dialog, "lPB")->text(), QStringLiteral("(Iskanje port-ov na proxy-u)"));

    // The user's typing and the protocol switch reach the dialog's logic and come back.
    QTest::keyClicks(In<QLineEdit>(dialog, "eTimeOut"), "0");
    // Typing "0" after the shown "3" gives "30" in TMain's copy of the field.
    EXPECT_EQ(main.IskanjeProxyF.eTimeOut.Text(), "30");
    // Switching to HTTP sets both port fields to 80.
    QTest::keyClick(In<QRadioButton>(dialog, "rgProtokol_0"), Qt::Key_Space);
    EXPECT_EQ(In<QLineEdit>(dialog, "ePortOd")->text(), QStringLiteral("80"));
    EXPECT_EQ(In<QLineEdit>(dialog, "ePortDo")->text(), QStringLiteral("80"));

    // The window stays usable beside it; pressing its button again brings up the same dialog.
    EXPECT_TRUE(Widget("bDelaj")->isEnabled());
    // A second press returns the same dialog object rather than a new one.
    EXPECT_EQ(Open(), dialog);
    EXPECT_TRUE(window->close());
    // Closing the window also hides the dialog.
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ProxyDialog, WhileItSearchesTheWindowStartsNothingElse) {
    Start();
    QDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(In<QRadioButton>(dialog, "rgProtokol_0"), Qt::Key_Space);
    In<QLineEdit>(dialog, "eProxy")->clear(); // no proxy host: the one port fails at once
    int backups = 0;
    main.bBackup.OnUserAction = [&] { ++backups; };
    int shows = 0;
    main.bIskanjeProxyHttp.OnUserAction = [&] { ++shows; };
    bool busy = false;
    // Starts true, so the check below fails unless the timer ran and the window refused to close.
    bool closed = true;
    bool ran = false;
    auto* search = In<QPushButton>(dialog, "bIskanjeProxyHttp");
    bool searchEnabled = true;
    // Every check in this lambda needs the timer to fire while the search started below is still
    // running, so the search must let events through.
    QTimer::singleShot(0, [&] {
        ran = true;
        busy = main.Busy();
        searchEnabled = search->isEnabled();
        closed = window->close();
        qobject_cast<QPushButton*>(Widget("bDelaj"))->click();
        qobject_cast<QPushButton*>(Widget("bBackup"))->click();
        qobject_cast<QPushButton*>(Widget("bIskanjeProxyHttp"))->click();
        In<QRadioButton>(dialog, "rgProtokol_1")->click();
        search->click();
    });
    // Returns only after the search and its closing message box have ended.
    QTest::mouseClick(search, Qt::LeftButton);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(busy);
    EXPECT_FALSE(searchEnabled);
    EXPECT_FALSE(closed);
    EXPECT_EQ(main.upgrades, 0);
    EXPECT_EQ(backups, 0);
    EXPECT_EQ(shows, 0);
    // The click on rgProtokol_1 during the search left the protocol on HTTP.
    EXPECT_EQ(main.IskanjeProxyF.rgProtokol.ItemIndex(), 0);
    EXPECT_TRUE(In<QRadioButton>(dialog, "rgProtokol_0")->isChecked());
    EXPECT_EQ(boxes->Texts(MsgIcon::Information), std::vector<std::string>{"Iskanje končano."});
    // With no host the single HTTP port fails, and the label reports the failure.
    EXPECT_EQ(In<QLabel>(dialog, "lPB")->text(), QStringLiteral("HTTP: Iskanje port-a neuspešno."));
    EXPECT_TRUE(search->isEnabled());
    EXPECT_FALSE(main.Busy());
    EXPECT_TRUE(window->close());
}

TEST_F(ProxyDialog, WhileAStepRunsItsSearchButtonStartsNothing) {
    Start();
    QDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Clears the boxes shown at start, so the empty check below concerns only the upgrade step.
    boxes->shown.clear();
    // Clicks the dialog's search button from inside the upgrade step.
    main.DuringUpgrade = [&] { In<QPushButton>(dialog, "bIskanjeProxyHttp")->click(); };
    BringToFront(Widget("bDelaj"));
    QTest::mouseClick(Widget("bDelaj"), Qt::LeftButton);
    EXPECT_EQ(main.upgrades, 1);
    EXPECT_TRUE(boxes->shown.empty());
    // The label keeps its initial caption, so no search started during the step.
    EXPECT_EQ(main.IskanjeProxyF.lPB.Caption(), "(Iskanje port-ov na proxy-u)");
}

} // namespace
} // namespace obnovnik::testing
