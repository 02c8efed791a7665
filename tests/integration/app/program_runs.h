#pragma once

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits, bounded, until a file that a detached program writes (by rename) is there.
inline bool WaitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline std::string BuildProgram(const char* name) {
    return std::string(OBNOVNIK_BINARY_DIR) + "/" + name;
}

// The environment of a run of the program on a test's own settings file in `folder`, with an
// empty ODBC setup there, so the machine's own is never read; no headless state inherited.
inline QProcessEnvironment ProgramEnvironment(const std::filesystem::path& folder) {
    std::ofstream(folder / "odbcinst.ini") << "";
    std::ofstream(folder / "odbc.ini") << "";
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove("OBNOVNIK_HEADLESS");
    environment.remove("OBNOVNIK_YES");
    environment.insert("OBNOVNIK_REGISTRY",
                       QString::fromStdString((folder / "registry.reg").string()));
    environment.insert("ODBCSYSINI", QString::fromStdString(folder.string()));
    environment.insert("ODBCINI", QString::fromStdString((folder / "odbc.ini").string()));
    return environment;
}

} // namespace obnovnik::testing
