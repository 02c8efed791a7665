#include "app/headless_run.h"

#include "app/tmain.h"
#include "platform/messagebox.h"

#include <QCoreApplication>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace obnovnik {

namespace {

bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string(value) == "1";
}

// Message boxes of a run without a window: their texts on standard error, one line each.
class HeadlessSink : public MessageBoxSink {
public:
    explicit HeadlessSink(bool yes) : yes_(yes) {}

    MsgResult Show(MsgIcon icon, MsgButtons buttons, const std::string& text) override {
        std::string line;
        for (char c : text) {
            if (c != '\r') {
                line += c;
            }
        }
        std::cerr << line << std::endl;
        if (icon == MsgIcon::Error) {
            ++errors;
        }
        if (buttons == MsgButtons::YesNo) {
            std::cerr << (yes_ ? "Da" : "Ne") << std::endl;
            return yes_ ? MsgResult::Yes : MsgResult::No;
        }
        return MsgResult::Ok;
    }

    int errors = 0;

private:
    bool yes_;
};

bool KnownSwitch(const std::string& commandSwitch) {
    return commandSwitch == "/A" || commandSwitch == "/B" || commandSwitch == "/R" ||
           commandSwitch == "/L";
}

} // namespace

ProgramOptions ReadProgramOptions(const std::vector<std::string>& arguments) {
    ProgramOptions options;
    options.Headless = EnvSet("OBNOVNIK_HEADLESS");
    options.Yes = EnvSet("OBNOVNIK_YES");
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.rfind("--", 0) != 0) {
            options.Switches.push_back(argument);
        } else if (argument == "--help") {
            options.Help = true;
        } else if (argument == "--version") {
            options.Version = true;
        } else if (argument == "--headless") {
            options.Headless = true;
        } else if (argument == "--yes") {
            options.Yes = true;
        } else if (argument == "--report" || argument.rfind("--report=", 0) == 0) {
            if (argument == "--report" && i + 1 < arguments.size()) {
                options.ReportFile = arguments[++i];
            } else if (argument != "--report") {
                options.ReportFile = argument.substr(9);
            }
            if (options.ReportFile.empty() && options.Error.empty()) {
                options.Error = "option '--report' needs a file name";
            }
        } else if (options.Error.empty()) {
            options.Error = "unknown option '" + argument + "'";
        }
    }
    if (!options.ReportFile.empty() && !options.Headless && !options.Help && !options.Version &&
        options.Error.empty()) {
        options.Error = "'--report' works only with '--headless'";
    }
    return options;
}

std::string UsageText() {
    return "Usage: obnovnik [--headless [--yes] [--report FILE]] [/A | /B | /R | /L] "
           "[/I]\n"
           "       obnovnik --help | --version\n"
           "Keeps an installation of the Vantor suite up to date.\n"
           "\n"
           "  /A          the upgrade run\n"
           "  /B          save a backup, then end\n"
           "  /R          load the backup, then end\n"
           "  /L          count down, upgrade the programs, then end\n"
           "  /I          with /L: copy every listed program whatever its build\n"
           "  --headless  run without a window: log lines on standard output, messages on\n"
           "              standard error; without a switch only start-up and close run\n"
           "  --yes       answer the questions Yes (without it: No)\n"
           "  --report FILE\n"
           "              write a JSON report of the run to FILE when it ends\n"
           "  --help      show this text\n"
           "  --version   show the version\n"
           "\n"
           "Exit status: 0 success, 1 failure or an error reported, 2 usage error,\n"
           "3 handed over to a newer copy of the program.\n";
}

int RunHeadless(const std::vector<std::string>& switches, bool yes, const std::string& programPath,
                const ProgramOptions& options) {
    auto sink = std::make_shared<HeadlessSink>(yes);
    ScopedMessageBoxSink scoped(sink);

    TRunReport report;
    report.Start = TWallClock::now();
    TMain main;
    main.Headless = true;
    main.AnswerYes = yes;
    main.ProgramPath = programPath;
    main.Controls().AddListener([&main](TControl& control, TChange change) {
        if (&control == &main.mLog && change == TChange::LineAdded) {
            std::cout << main.mLog.Lines().back() << std::endl;
        }
    });
    const auto finish = [&](int code) {
        if (options.ReportFile.empty()) {
            return code;
        }
        report.Build = main.OwnBuild.empty() ? OBNOVNIK_VERSION : main.OwnBuild;
        report.Switch = main.CommandSwitch;
        report.Steps = main.StepRecords;
        report.Log = main.mLog.Lines();
        report.ExitCode = code;
        report.End = TWallClock::now();
        try {
            WriteRunReport(options.ReportFile, report);
        } catch (const std::exception& e) {
            // A monitor that finds no report must not take the run for a good one.
            std::cerr << "Napaka: '" << e.what() << "'" << std::endl;
            return code == kExitOk ? kExitFailed : code;
        }
        return code;
    };

    main.FormCreate(switches);
    if (main.Terminated()) {
        return finish(main.TerminationCode());
    }
    main.FormActivate();
    while (main.CountdownActive && !main.Terminated()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const auto succeeded = [&] {
        bool ok = sink->errors == 0;
        if (KnownSwitch(main.CommandSwitch)) {
            ok = ok && main.SwitchOutcome.value_or(false);
        }
        return ok;
    };
    // Before the close, so that the log file holds the mail's line too.
    main.SendReportMail(succeeded());
    main.FormClose();
    return finish(succeeded() ? kExitOk : kExitFailed);
}

} // namespace obnovnik
