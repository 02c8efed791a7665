/*
 * Reads the program's own "--" options and two environment flags into ProgramOptions, supplies the
 * usage text, and drives a TMain through its window life cycle without a window. RunHeadless
 * installs a HeadlessSink for message boxes for the length of the call and prints each new log
 * line to standard output through a control listener. It then calls FormCreate, FormActivate,
 * waits out any countdown, sends the report mail and calls FormClose, in that order. Success
 * combines the sink's error count, stop requests and the switch's outcome, and the finish lambda
 * can write a JSON report that also affects the exit code.
 */
#include "app/headless_run.h"

#include "app/stop_signals.h"
#include "app/tmain.h"
#include "platform/messagebox.h"

#include <QCoreApplication>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace obnovnik {

namespace {

// True only when the value is exactly "1": an unset variable and values such as "true", "yes" or
// "0" all give false.
bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string(value) == "1";
}

// Message boxes of a run without a window: their texts on standard error, one line each.
class HeadlessSink : public MessageBoxSink {
public:
    // `yes` fixes the answer to every Yes/No question for the sink's whole life.
    explicit HeadlessSink(bool yes) : yes_(yes) {}

    // Carriage returns are dropped, so a "\r\n" in a message prints as one newline. Each error
    // icon is counted. A question prints the chosen answer ("Da" or "Ne") right after its text, so
    // standard error shows both.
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

    // The number of error boxes shown so far. RunHeadless reads it to judge success, so a single
    // error box turns the run into exit code 1.
    int errors = 0;

private:
    bool yes_;
};

// These are the action switches whose outcome decides success. Any other switch, or an empty one,
// is judged by errors and stop requests alone.
bool KnownSwitch(const std::string& commandSwitch) {
    return commandSwitch == "/A" || commandSwitch == "/B" || commandSwitch == "/R" ||
           commandSwitch == "/L";
}

} // namespace

// The environment only sets defaults, and the flags can only switch them on. The first problem
// found is kept, because later checks set Error only while it is empty.
ProgramOptions ReadProgramOptions(const std::vector<std::string>& arguments) {
    ProgramOptions options;
    options.Headless = EnvSet("OBNOVNIK_HEADLESS");
    options.Yes = EnvSet("OBNOVNIK_YES");
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Anything not starting with "--" is kept, in order, as a switch for TMain to parse. This
        // includes "/A", "-x" and an empty string.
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
        } else if (argument == "--dry-run") {
            options.DryRun = true;
        } else if (argument == "--file-version") {
            // The next argument is taken even if it starts with "--", so "--file-version --help"
            // names a file "--help". An empty next argument is not consumed: it sets the error and
            // then lands in Switches.
            if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
                if (options.Error.empty()) {
                    options.Error = "option '--file-version' needs a file name";
                }
            } else {
                options.FileVersionOf = arguments[++i];
            }
        } else if (argument == "--report" || argument.rfind("--report=", 0) == 0) {
            // "--report FILE" consumes the next argument, and "--report=FILE" takes the text after
            // the 9 characters of "--report=". A trailing "--report", or "--report=" with nothing
            // after it, leaves the name empty and sets the error.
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
    // The switches are parsed as TMain parses them, so the last switch given counts: "/B /A"
    // passes the check, while "/A /B" is refused. Help and version skip the check.
    if (options.DryRun && options.Error.empty() && !options.Help && !options.Version) {
        std::string commandSwitch;
        bool versionCheck = true;
        TMain::ParseCommandLine(options.Switches, commandSwitch, versionCheck);
        if (commandSwitch != "/A") {
            options.Error = "'--dry-run' works only with the switch /A";
        }
    }
    // Only checked when no earlier error is set and neither help nor version will be shown.
    if (!options.ReportFile.empty() && !options.Headless && !options.Help && !options.Version &&
        options.Error.empty()) {
        options.Error = "'--report' works only with '--headless'";
    }
    return options;
}

std::string UsageText() {
    return "Usage: obnovnik [--headless [--yes] [--report FILE]] [/A | /B | /R | /L] "
           "[/I]\n"
           "       obnovnik [--headless [--report FILE]] --dry-run /A [/I]\n"
           "       obnovnik --file-version FILE\n"
           "       obnovnik --help | --version\n"
           "Keeps an installation of the Vantor suite up to date: backups of its programs and\n"
           "databases, the update download, the program and database upgrade, rollback.\n"
           "\n"
           "Switches (letter case does not matter, the first two characters count, the last "
           "wins):\n"
           "  /A          the upgrade run\n"
           "  /B          save a backup, then end\n"
           "  /R          load the backup saved today, then end\n"
           "  /L          count down (CopyTime seconds), upgrade the programs, then end\n"
           "  /I          with /L: copy every listed program whatever its build\n"
           "Without a switch the window waits for the user (headless: start-up and close only).\n"
           "\n"
           "Options:\n"
           "  --headless  run without a window: log lines on standard output, messages on\n"
           "              standard error\n"
           "  --yes       answer the questions Yes (without it: No)\n"
           "  --file-version FILE\n"
           "              print a program file's version (major.minor.release.build) and end\n"
           "  --dry-run   with /A: read the settings, the folders and the database, ask the\n"
           "              update server, and log what the run would do (updates due and\n"
           "              skipped, programs old->new build, the database and OLAP tools, the\n"
           "              backup set with its size beside the free space); changes nothing,\n"
           "              downloads nothing, sends no report mail. Exit 0 when nothing would\n"
           "              stop the run, 1 when something would\n"
           "  --report FILE\n"
           "              write a JSON report of the run to FILE when it ends\n"
           "  --help      show this text\n"
           "  --version   show the version\n"
           "\n"
           "Exit status: 0 success, 1 failure or an error reported, 2 usage error (also: no\n"
           "display for the window), 3 handed over to a newer copy of the program.\n"
           "\n"
           "Files:\n"
           "  /etc/obnovnik/registry.reg    the settings, a Windows registry export (mode 0600)\n"
           "  /etc/obnovnik/VantorError.db  the error records, beside the settings\n"
           "  /opt/kestrom/Obnovnik.exe     the program in the program folder (Zamudnik.exe:\n"
           "                                the delayed-copy tool)\n"
           "  UPDATE/Obnovnik_YYYYMMDDHHMMSS.log  the log of each run, in the update folder\n"
           "  UPDATE/.obnovnik/lock         the site lock: two actions never overlap\n"
           "  BACKUP/BKP<date>*.ZIP, Bkp<date>.txt  the backup set, in the backup folder\n"
           "  /etc/odbc.ini, /etc/odbcinst.ini  the data source and the driver \"SQL Server\"\n"
           "\n"
           "Settings, under HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade:\n"
           "  PotDoPrograma  program folder (/opt/kestrom)\n"
           "  PotDoTempa     update folder (/opt/kestrom/Upgrade)\n"
           "  PotZaBackup    backup folder (/opt/kestrom/Backup; \\\\host\\share\\dir for a CIFS "
           "mount)\n"
           "  PotDoPodjetij  folder of the company table Podjetje.db (/)\n"
           "  AliasName      ODBC data source of the suite's database (msKestrom)\n"
           "  CopyTime       seconds of the /L countdown (10)\n"
           "  MailTo, MailFrom, SMTP  support mail: recipient, sender, server (host[:port])\n"
           "  FTPServer      FTP server for the download and the support (host[:port])\n"
           "  ProxyHttp, ProxyFtp     proxies as host:port (none)\n"
           "  RASConnection, RASService, RASPassword  dial-up (none on Linux)\n"
           "  ProgramType    ADMIN: the administrator's workstation; anything else: a workstation\n"
           "  UpdateServer   the maker's update server, host[:port] (www.kestrom.si)\n"
           "  WebServer      the web root of the proxy search (http://www.kestrom.si/)\n"
           "  BackupSpaceCheck  0: no free-space check before a backup (1)\n"
           "  BackupKeepDays    delete backup sets older than this many days, never the\n"
           "                    newest (0: keep all)\n"
           "  ReportTo, ReportPolicy  mail a headless run's log to this address: always,\n"
           "                    on-error, or empty for never\n"
           "  ObnovnikPath   written at each start: the running program's path\n"
           "  SOFTWARE\\Kestrom\\SQL: UserName, Password  the SQL login (sa, none)\n"
           "  SOFTWARE\\Kestrom\\OrvoUpgrade: Obnovnik  non-zero: the OLAP tool is installed\n"
           "  SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo: NAME  a server alias,\n"
           "                 DBMSSOCN,host,port\n"
           "\n"
           "Environment:\n"
           "  OBNOVNIK_REGISTRY  another settings file instead of /etc/obnovnik/registry.reg\n"
           "  OBNOVNIK_HEADLESS=1, OBNOVNIK_YES=1  as --headless and --yes (passed on to the\n"
           "                     restarted program)\n"
           "  OBNOVNIK_MOUNTS    another mount table instead of /proc/mounts\n"
           "  ODBCSYSINI, ODBCINI  unixODBC's folder of odbcinst.ini and its odbc.ini\n"
           "  TMPDIR             the folder of temporary files\n"
           "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  the display of the window\n"
           "  PATH               where wine is found to start Windows tools\n"
           "\n"
           "Examples for a scheduler:\n"
           "  obnovnik --headless --yes /A      the night's upgrade run\n"
           "  obnovnik --headless --dry-run /A  what tonight's run would do\n"
           "  systemctl enable --now obnovnik.timer\n"
           "  17 2 * * * root /usr/bin/obnovnik --headless --yes /A >>/var/log/obnovnik.log 2>&1\n"
           "\n"
           "See obnovnik(8).\n";
}

int RunHeadless(const std::vector<std::string>& switches, bool yes, const std::string& programPath,
                const ProgramOptions& options) {
    // The sink replaces message-box output only while `scoped` lives, which is the rest of this
    // call.
    auto sink = std::make_shared<HeadlessSink>(yes);
    ScopedMessageBoxSink scoped(sink);

    TRunReport report;
    report.Start = TWallClock::now();
    TMain main;
    main.Headless = true;
    main.AnswerYes = yes;
    main.DryRun = options.DryRun;
    main.ProgramPath = programPath;
    // Each log line is printed as soon as it is added, so standard output follows the run live.
    main.Controls().AddListener([&main](TControl& control, TChange change) {
        if (&control == &main.mLog && change == TChange::LineAdded) {
            std::cout << main.mLog.Lines().back() << std::endl;
        }
    });
    // Without a report file the code passes through unchanged. With one, the report takes the
    // run's build (OBNOVNIK_VERSION when none was read), switch, step records, log and exit code
    // at the moment of finishing.
    const auto finish = [&](int code) {
        if (options.ReportFile.empty()) {
            return code;
        }
        report.Build = main.OwnBuild.empty() ? OBNOVNIK_VERSION : main.OwnBuild;
        report.Switch = main.CommandSwitch;
        report.Steps = main.StepRecords;
        report.Log = main.mLog.Lines();
        report.ExitCode = code;
        report.DryRun = options.DryRun;
        report.End = TWallClock::now();
        try {
            WriteRunReport(options.ReportFile, report);
        } catch (const std::exception& e) {
            // A monitor that finds no report must not take the run for a good one.
            std::cerr << "Napaka: '" << e.what() << "'" << std::endl;
            // Only a success becomes a failure. A code such as kExitHandedOver (3) is kept.
            return code == kExitOk ? kExitFailed : code;
        }
        return code;
    };

    // A stop request cancels the work in hand; the log file and the settings are still saved.
    const TStopSignals stopSignals([&main](int signal) { main.StopRequest(signal); });

    // FormCreate can end the run by itself. Its termination code is then returned without
    // activation, report mail or close.
    main.FormCreate(switches);
    if (main.Terminated()) {
        return finish(main.TerminationCode());
    }
    main.FormActivate();
    // The countdown runs on Qt timers, so events are processed until it ends, the run terminates
    // or a stop is requested. Without a countdown the loop is skipped.
    while (main.CountdownActive && !main.Terminated() && main.StopSignal() == 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // This is a lambda because it is evaluated twice: error boxes raised by SendReportMail or
    // FormClose count in the second call, so the exit code can be a failure while the mail
    // reported success. Success needs no error box and no stop request. For /A, /B, /R or /L it
    // also needs SwitchOutcome set to true, and an unset outcome counts as failure.
    const auto succeeded = [&] {
        bool ok = sink->errors == 0 && main.StopSignal() == 0 && TStopSignals::Received() == 0;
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
