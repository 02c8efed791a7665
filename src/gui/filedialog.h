#pragma once

#include "app/tmain.h"

#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace obnovnik {

// Qt's name filters for a Windows one ("Podjetje.db|Podjetje.db|Vse (*.*)|*.*": description and
// patterns in pairs, patterns split by ';'). Names match whatever their letter case, as they
// do on Windows, and "*.*" matches every name, also one without a dot. Joined by ";;".
QString QtNameFilters(const std::string& windowsFilter);

// Answers TMain's file dialog. A request without a filter comes from a folder button: it gets
// a folder dialog, and the answer is the folder followed by '/', a path whose folder is the
// chosen one. Nothing on cancel.
std::optional<std::string> ChooseFile(QWidget* parent, const TFileDialogRequest& request);

} // namespace obnovnik
