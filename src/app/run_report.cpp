/*
 * Turns a run report into indented JSON and writes it to disk. Steps without an outcome appear as
 * unfinished with no end time, and every time is given in the system zone with milliseconds.
 * WriteRunReport serialises first, then writes a temporary file in the report's folder, flushes it
 * to disk and commits it under the final path. Any failure becomes an Exception that names the
 * path.
 */
#include "app/run_report.h"

#include "platform/exception.h"
#include "zip/zip_tempfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace obnovnik {

namespace {

QString TimeText(TWallClock::time_point when) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // Whole milliseconds since the epoch, so any finer fraction of the time point is dropped.
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::systemTimeZone())
        .toString(Qt::ISODateWithMs);
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // The folder for the temporary file: "run.json" gives ".", "/run.json" gives "/", and
    // "/var/log/run.json" gives "/var/log".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string RunReportJson(const TRunReport& report) {
    QJsonArray steps;
    for (const TStepRecord& step : report.Steps) {
        QJsonObject item{{"name", Text(step.Name)}, {"start", TimeText(step.Start)}};
        if (step.Outcome) {
            item["end"] = TimeText(step.End);
            // End is written only with an outcome, since a step still running has no end yet.
            item["outcome"] = *step.Outcome ? "ok" : "failed";
        } else {
            item["outcome"] = "unfinished";
        }
        steps.append(item);
    }
    QJsonArray log;
    for (const std::string& line : report.Log) {
        log.append(Text(line));
    }
    QJsonObject root{{"program", "obnovnik"},
                     {"build", Text(report.Build)},
                     {"switch", Text(report.Switch)},
                     {"start", TimeText(report.Start)},
                     {"end", TimeText(report.End)},
                     {"steps", steps},
                     {"log", log},
                     {"exitCode", report.ExitCode}};
    // Only a dry run says so, so that a monitor cannot take its report for a real run's.
    if (report.DryRun) {
        root["dryRun"] = true;
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

void WriteRunReport(const std::string& path, const TRunReport& report) {
    const std::string json = RunReportJson(report);
    try {
        TempFile file(FolderOf(path), 0640);
        file.Write(json.data(), json.size());
        // Renamed only once it is on the disk, so a crash leaves the old report, not an empty one.
        if (::fsync(file.Fd()) != 0) {
            throw Exception(std::strerror(errno));
        }
        file.Commit(path);
    } catch (const std::exception& e) {
        // Errors from the temporary file and from fsync alike reach the caller as one Exception
        // prefixed with the report's path.
        throw Exception("Poročila o izvajanju '" + path + "' ni mogoče zapisati: " + e.what());
    }
}

} // namespace obnovnik
