// Saves a picture of the main window as it looks after start-up, for the documentation:
//   xvfb-run -a -s "-screen 0 1280x900x24" gui_screenshot docs/window.png [PAGE...]
// The pages named (tsSQL, tsPodpora...) are brought to the front first.
// Uses settings and an ODBC configuration of its own, so nothing of the machine shows.

#include "app/tmain.h"
#include "gui/mainwindow.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdlib>
#include <iostream>
#include <memory>

using namespace obnovnik;

namespace {

// Start-up reports that no data source answers; the picture does not need the box.
class StderrBoxes : public MessageBoxSink {
public:
    MsgResult Show(MsgIcon, MsgButtons buttons, const std::string& text) override {
        std::cerr << "gui_screenshot: " << text << '\n';
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    }
};

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool ShowPage(QWidget& window, const QString& name) {
    auto* page = window.findChild<QWidget*>(name);
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
        const int index = tabs->indexOf(page);
        if (page != nullptr && index >= 0) {
            tabs->setCurrentIndex(index);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: gui_screenshot OUTPUT.png [PAGE...]\n";
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::cerr << "gui_screenshot: no temporary folder\n";
        return 1;
    }
    const QString registry = dir.filePath(QStringLiteral("registry.reg"));
    if (!WriteFile(registry, "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n"
                             "\"ProgramType\"=\"ADMIN\"\n") ||
        !WriteFile(dir.filePath(QStringLiteral("odbcinst.ini")), "") ||
        !WriteFile(dir.filePath(QStringLiteral("odbc.ini")), "")) {
        std::cerr << "gui_screenshot: cannot write to " << dir.path().toStdString() << '\n';
        return 1;
    }
    ::setenv("OBNOVNIK_REGISTRY", registry.toUtf8().constData(), 1);
    ::setenv("ODBCSYSINI", dir.path().toUtf8().constData(), 1);
    ::setenv("ODBCINI", dir.filePath(QStringLiteral("odbc.ini")).toUtf8().constData(), 1);

    ScopedMessageBoxSink boxes(std::make_shared<StderrBoxes>());
    TMain main;
    main.FormCreate({});
    MainWindow window(main);
    for (int i = 2; i < argc; ++i) {
        if (!ShowPage(window, QString::fromLocal8Bit(argv[i]))) {
            std::cerr << "gui_screenshot: no page " << argv[i] << '\n';
            return 2;
        }
    }
    window.show();
    // Wait for the display to show the window, so that the style and the fonts are in place.
    const QDeadlineTimer deadline(5000);
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) {
        if (deadline.hasExpired()) {
            std::cerr << "gui_screenshot: the window was not shown\n";
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    QCoreApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "gui_screenshot: cannot save " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
