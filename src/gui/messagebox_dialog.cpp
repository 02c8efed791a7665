/*
 * Shows the program's message boxes as Qt QMessageBox dialogs. Show creates a box whose parent is
 * the active window and passes it to SetUpMessageBox. That function maps the icon to a Qt icon and
 * a Slovenian title, shows the text as plain text and sets Slovenian button captions. After exec,
 * ResultOf turns the clicked button into the program's answer. Setup and result are separate
 * functions, so a box can be prepared and read without going through Show.
 */
#include "gui/messagebox_dialog.h"

#include "gui/qtext.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace obnovnik {

namespace {

QMessageBox::Icon IconOf(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Question:
        return QMessageBox::Question;
    }
    // Reached only for a value outside the four cases; such a box gets no icon.
    return QMessageBox::NoIcon;
}

// The titles a Slovenian Windows gives its standard boxes.
QString TitleOf(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Error:
        return QStringLiteral("Napaka");
    case MsgIcon::Warning:
        return QStringLiteral("Opozorilo");
    case MsgIcon::Information:
        return QStringLiteral("Informacija");
    case MsgIcon::Question:
        return QStringLiteral("Potrditev");
    }
    // Likewise an unknown icon gives an empty title.
    return {};
}

} // namespace

void SetUpMessageBox(QMessageBox& box, MsgIcon icon, MsgButtons buttons, const std::string& text) {
    box.setIcon(IconOf(icon));
    box.setWindowTitle(TitleOf(icon));
    // Plain text, so a message containing '<' is never read as rich text.
    box.setTextFormat(Qt::PlainText);
    // The texts carry Windows line ends.
    box.setText(ToQString(text).remove(QLatin1Char('\r')));
    if (buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // The '&' marks the shortcut letter, so Alt+D answers Yes and Alt+N answers No.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("&Da"));
        box.button(QMessageBox::No)->setText(QStringLiteral("&Ne"));
        // The questions replace the program or load a backup over the data: Enter alone must
        // not do that.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("V redu"));
        box.setDefaultButton(QMessageBox::Ok);
        // In an Ok box, Enter and Esc both press Ok.
        box.setEscapeButton(QMessageBox::Ok);
    }
}

MsgResult ResultOf(const QMessageBox& box, MsgButtons buttons) {
    if (buttons == MsgButtons::Ok) {
        // An Ok box has only one answer, whatever closed it.
        return MsgResult::Ok;
    }
    QAbstractButton* clicked = box.clickedButton();
    // Any answer other than Yes counts as No, including a null clickedButton.
    return clicked != nullptr && box.standardButton(clicked) == QMessageBox::Yes ? MsgResult::Yes
                                                                                 : MsgResult::No;
}

MsgResult DialogMessageBoxes::Show(MsgIcon icon, MsgButtons buttons, const std::string& text) {
    // With no active window the parent is null and the box has no owner window.
    QMessageBox box(QApplication::activeWindow());
    SetUpMessageBox(box, icon, buttons, text);
    box.exec();
    return ResultOf(box, buttons);
}

} // namespace obnovnik
