#pragma once

#include <QProcess>
#include <QProcessEnvironment>

#include <string>
#include <vector>

namespace obnovnik::testing {

// One run of a program of the build, bounded in time.
struct Run {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline Run RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const QProcessEnvironment& environment, int timeoutMs = 60000) {
    QProcess process;
    process.setProcessEnvironment(environment);
    QStringList list;
    for (const auto& argument : arguments) {
        list << QString::fromStdString(argument);
    }
    process.start(QString::fromStdString(program), list);
    Run run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = "timed out";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

inline std::string BuildProgram(const char* name) {
    return std::string(OBNOVNIK_BINARY_DIR) + "/" + name;
}

} // namespace obnovnik::testing
