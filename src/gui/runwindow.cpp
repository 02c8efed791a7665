#include "gui/runwindow.h"

#include "app/headless_run.h"
#include "app/stop_signals.h"
#include "app/tmain.h"
#include "gui/mainwindow.h"
#include "gui/messagebox_dialog.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace obnovnik {

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

bool WindowWanted(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ProgramOptions options = ReadProgramOptions(arguments);
    return !options.Headless && !options.Help && !options.Version &&
           options.FileVersionOf.empty() && options.Error.empty();
}

int RunWindow(int& argc, char** argv) {
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
        std::cerr << "obnovnik: no display for the window; run with --headless\n";
        return kExitUsage;
    }
    // Qt takes its own options out of the command line first.
    QApplication app(argc, argv);
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        arguments.push_back(argument.toStdString());
    }
    const ProgramOptions options = ReadProgramOptions(arguments);

    ScopedMessageBoxSink boxes(std::make_shared<DialogMessageBoxes>());
    TMain main;
    main.ProgramPath = QCoreApplication::applicationFilePath().toStdString();
    main.DryRun = options.DryRun;
    main.FormCreate(options.Switches);
    if (main.Terminated()) {
        return main.TerminationCode();
    }
    MainWindow window(main);
    // A stop request while a step runs cancels it (the window stays until it has rolled back);
    // otherwise the window closes as when the user closes it.
    const TStopSignals stopSignals([&main](int signal) {
        main.StopRequest(signal);
        if (!main.Busy()) {
            main.Close();
        }
    });
    window.show();
    QTimer::singleShot(0, &window, [&window] { window.Activate(); });
    app.exec();
    // A switch's action that failed fails the run, as it does without the window.
    return main.SwitchOutcome.value_or(true) && main.StopSignal() == 0 ? kExitOk : kExitFailed;
}

} // namespace obnovnik
