#pragma once

#include "platform/messagebox.h"

#include <string>

class QMessageBox;

namespace obnovnik {

// Message boxes as real dialogs, modal over the active window.
class DialogMessageBoxes : public MessageBoxSink {
public:
    MsgResult Show(MsgIcon icon, MsgButtons buttons, const std::string& text) override;
};

// Icon, title, text and buttons of a box as the program shows it; a question defaults to No.
void SetUpMessageBox(QMessageBox& box, MsgIcon icon, MsgButtons buttons, const std::string& text);

// What the box's answer means to the program; a question closed without an answer is No.
MsgResult ResultOf(const QMessageBox& box, MsgButtons buttons);

} // namespace obnovnik
