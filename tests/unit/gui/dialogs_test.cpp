// Message boxes and the file dialog's filters.

#include "gui/filedialog.h"
#include "gui/messagebox_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

namespace obnovnik {
namespace {

// A requested icon and button set, with the Qt icon, button set and default button expected for
// them.
struct BoxCase {
    MsgIcon icon;
    MsgButtons buttons;
    QMessageBox::Icon shownIcon;
    QMessageBox::StandardButtons shownButtons;
    QMessageBox::StandardButton defaultButton;
};

// Lets gtest name a failing case by its enum numbers instead of printing raw bytes.
void PrintTo(const BoxCase& c, std::ostream* out) {
    *out << "icon " << static_cast<int>(c.icon) << ", buttons " << static_cast<int>(c.buttons);
}

class MessageBoxSetUp : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxSetUp, ShowsTheIconAndButtonsAsked) {
    const BoxCase& c = GetParam();
    QMessageBox box;
    // The CRLF line break must reach the box as a plain LF.
    SetUpMessageBox(box, c.icon, c.buttons, "Prva vrstica\r\nDruga vrstica");
    EXPECT_EQ(box.icon(), c.shownIcon);
    EXPECT_EQ(box.standardButtons(), c.shownButtons);
    // The default button is compared as a widget pointer against the box's own button of that
    // kind.
    EXPECT_EQ(box.defaultButton(), box.button(c.defaultButton));
    EXPECT_EQ(box.text(), QStringLiteral("Prva vrstica\nDruga vrstica"));
}

// A Yes/No question defaults to No; every other kind shows only Ok.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MessageBoxSetUp,
    ::testing::Values(BoxCase{MsgIcon::Error, MsgButtons::Ok, QMessageBox::Critical,
                              QMessageBox::Ok, QMessageBox::Ok},
                      BoxCase{MsgIcon::Warning, MsgButtons::Ok, QMessageBox::Warning,
                              QMessageBox::Ok, QMessageBox::Ok},
                      BoxCase{MsgIcon::Information, MsgButtons::Ok, QMessageBox::Information,
                              QMessageBox::Ok, QMessageBox::Ok},
                      BoxCase{MsgIcon::Question, MsgButtons::YesNo, QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No}));

// Clicks a button of the next modal box, or closes it with Escape when `button` is NoButton.
void Answer(QMessageBox::StandardButton button) {
    // A zero timeout fires once an event loop runs, which is inside the modal Show call made next.
    QTimer::singleShot(0, [button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Does nothing when no modal message box is up.
        if (box == nullptr) {
            return;
        }
        if (button == QMessageBox::NoButton) {
            // Reject is the path that Escape takes.
            box->reject();
        } else {
            box->button(button)->click();
        }
    });
}

TEST(DialogMessageBoxes, AQuestionIsAnsweredAsTheUserClicked) {
    DialogMessageBoxes boxes;
    Answer(QMessageBox::Yes);
    EXPECT_EQ(boxes.Show(MsgIcon::Question, MsgButtons::YesNo, "Ali?"), MsgResult::Yes);
    Answer(QMessageBox::No);
    EXPECT_EQ(boxes.Show(MsgIcon::Question, MsgButtons::YesNo, "Ali?"), MsgResult::No);
    Answer(QMessageBox::NoButton);
    // A question closed without a choice answers No.
    EXPECT_EQ(boxes.Show(MsgIcon::Question, MsgButtons::YesNo, "Ali?"), MsgResult::No);
    Answer(QMessageBox::Ok);
    EXPECT_EQ(boxes.Show(MsgIcon::Error, MsgButtons::Ok, "Napaka"), MsgResult::Ok);
}

// A filter in the Windows "label|pattern" form, the Qt form expected, and a name that the first
// filter must match.
struct FilterCase {
    const char* windows;
    const char* qt;
    const char* matching; // a name the first filter must take
};

void PrintTo(const FilterCase& c, std::ostream* out) {
    *out << '"' << c.windows << '"';
}

class NameFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(NameFilters, TurnIntoQtsFormMatchingAnyLetterCase) {
    const FilterCase& c = GetParam();
    // Patterns become Qt's "label (patterns)" entries joined by ";;". Each letter becomes a
    // bracket of both cases, *.* becomes *, and empty input or a label with no pattern gives an
    // empty string.
    const QString filters = QtNameFilters(c.windows);
    EXPECT_EQ(filters, QString::fromUtf8(c.qt));
    if (c.matching != nullptr) {
        const QString first = filters.split(QStringLiteral(";;")).front();
        // Takes the text after the last '(' without the closing ')'. For "Dnevniki (*.[Ll][Oo][Gg]
        // *.[Tt][Xx][Tt])" that gives two patterns, and "Bazovnik.TXT" matches the second one.
        const QString patterns = first.mid(first.lastIndexOf('(') + 1).chopped(1);
        bool matched = false;
        for (const QString& pattern : patterns.split(' ')) {
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
            matched = matched || re.match(QString::fromUtf8(c.matching)).hasMatch();
        }
        EXPECT_TRUE(matched) << c.matching;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameFilters,
    ::testing::Values(
        FilterCase{"Podjetje.db|Podjetje.db|Vse (*.*)|*.*",
                   "Podjetje.db ([Pp][Oo][Dd][Jj][Ee][Tt][Jj][Ee].[Dd][Bb]);;Vse (*.*) (*)",
                   "PODJETJE.DB"},
        FilterCase{"Vse (*.*)|*.*", "Vse (*.*) (*)", "README"},
        FilterCase{"Dnevniki|*.log;*.txt", "Dnevniki (*.[Ll][Oo][Gg] *.[Tt][Xx][Tt])",
                   "Bazovnik.TXT"},
        FilterCase{"", "", nullptr}, FilterCase{"Brez vzorca", "", nullptr}));

} // namespace
} // namespace obnovnik
