#include "app/headless_run.h"
#include "gui/runwindow.h"
#include "platform/fileversion.h"

#include <QCoreApplication>

#include <iostream>

using namespace obnovnik;

int main(int argc, char** argv) {
    // The window needs a QApplication, which cannot follow a QCoreApplication.
    if (WindowWanted(argc, argv)) {
        return RunWindow(argc, argv);
    }
    // Qt takes its own options out of the command line first.
    QCoreApplication app(argc, argv);
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        arguments.push_back(argument.toStdString());
    }
    const ProgramOptions options = ReadProgramOptions(arguments);
    if (!options.Error.empty()) {
        std::cerr << "obnovnik: " << options.Error << "\nTry 'obnovnik --help'.\n";
        return kExitUsage;
    }
    if (options.Help) {
        std::cout << UsageText();
        return kExitOk;
    }
    if (options.Version) {
        std::cout << "obnovnik " << OBNOVNIK_VERSION << '\n';
        return kExitOk;
    }
    if (!options.FileVersionOf.empty()) {
        // What the package's installer compares before it puts a program into the program folder.
        std::string version;
        std::string build;
        if (!ReadFileVersion(options.FileVersionOf, version, build)) {
            std::cerr << "obnovnik: '" << options.FileVersionOf << "' has no file version\n";
            return kExitFailed;
        }
        std::cout << version << '.' << build << '\n';
        return kExitOk;
    }
    return RunHeadless(options.Switches, options.Yes,
                       QCoreApplication::applicationFilePath().toStdString(), options);
}
