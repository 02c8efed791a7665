/*
 * Turns TMain's file dialog requests into Qt dialogs. ChooseFile starts the dialog in a folder
 * that exists, found by ExistingFolder. It then opens either a folder dialog or an open-file
 * dialog. The open-file dialog's filters come from QtNameFilters, which converts the Windows
 * "description|patterns" form and makes each pattern case-blind through AnyCase. A cancelled
 * dialog returns an empty string, which becomes nothing.
 */
#include "gui/filedialog.h"

#include "gui/qtext.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace obnovnik {

namespace {

// "Podjetje.db" becomes "[Pp][Oo]...": Qt matches name filters with case on Linux.
QString AnyCase(const QString& pattern) {
    // On Windows "*.*" matches every name, but a Qt pattern with a dot requires the name to have
    // one, so it becomes "*".
    if (pattern == QLatin1String("*.*")) {
        return QStringLiteral("*");
    }
    QString result;
    for (const QChar c : pattern) {
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        // Only characters that have two cases get a bracket; digits, '*', '.' and '?' stay as they
        // are, so "a1.db" becomes "[Aa]1.[Dd][Bb]".
        if (lower != upper) {
            result += QLatin1Char('[') + upper + lower + QLatin1Char(']');
        } else {
            result += c;
        }
    }
    return result;
}

// The folder itself when it exists, else the nearest folder above it that does.
QString ExistingFolder(const std::string& folder) {
    QString path = ToQString(folder);
    // Climbs one parent at a time. With only "/home/u" existing, "/home/u/x/y" goes to "/home/u/x"
    // and then to "/home/u". The loop stops when a path is its own parent, and an empty path or
    // none found gives the home folder.
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) {
            break;
        }
        path = parent;
    }
    return QFileInfo(path).isDir() ? path : QDir::homePath();
}

} // namespace

QString QtNameFilters(const std::string& windowsFilter) {
    const QStringList parts = ToQString(windowsFilter).split(QLatin1Char('|'));
    QStringList filters;
    // Takes the parts in pairs, and an odd trailing part is dropped. "Base|*.db|All|*.*" gives
    // "Base (*.[Dd][Bb]);;All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << AnyCase(pattern.trimmed());
        }
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

std::optional<std::string> ChooseFile(QWidget* parent, const TFileDialogRequest& request) {
    const QString title = ToQString(request.Title);
    const QString start = ExistingFolder(request.InitialDir);
    if (request.Folder) {
        // Without a trailing '/' unless it is the root, as the field shows folders.
        const QString folder = QFileDialog::getExistingDirectory(parent, title, start);
        if (folder.isEmpty()) {
            return std::nullopt;
        }
        return ToStdString(folder);
    }
    // HideNameFilterDetails shows only the descriptions, not the bracketed patterns built above.
    const QString file =
        QFileDialog::getOpenFileName(parent, title, start, QtNameFilters(request.Filter), nullptr,
                                     QFileDialog::HideNameFilterDetails);
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return ToStdString(file);
}

} // namespace obnovnik
