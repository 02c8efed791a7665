#include "backup_site.h"

#include "integration/app/program_runs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <sstream>

namespace obnovnik::testing {
namespace {

std::vector<std::string> OutputLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class RunReport : public BackupTest {
protected:
    QJsonObject ReadReport(const std::string& path) const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(testing::ReadFile(path))).object();
    }
};

// A good and a failed backup each leave their report: build, switch, times, the step with its
// outcome, the log as printed, the exit code. An older report is replaced.
TEST_F(RunReport, AGoodAndAFailedRunEachLeaveTheirReport) {
    struct Case {
        const char* what;
        std::string settings;
        int exitCode;
        const char* outcome;
    };
    const Case cases[] = {
        {"good", "", 0, "ok"},
        {"failed", "\"AliasName\"=\"NiTakega\"\n", 1, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings(c.settings);
        const std::string path = Folder("porocila") + "/obnovnik.json";
        WriteFile("porocila", "obnovnik.json", "staro poročilo");
        const auto run =
            RunProgram(BuildProgram("obnovnik"), {"--headless", "--report", path, "/B"},
                       QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        const QJsonObject report = ReadReport(path);
        ASSERT_FALSE(report.isEmpty()) << testing::ReadFile(path);
        EXPECT_FALSE(report["build"].toString().isEmpty());
        EXPECT_EQ(report["switch"].toString(), "/B");
        EXPECT_EQ(report["exitCode"].toInt(-1), c.exitCode);
        const auto start = QDateTime::fromString(report["start"].toString(), Qt::ISODateWithMs);
        const auto end = QDateTime::fromString(report["end"].toString(), Qt::ISODateWithMs);
        ASSERT_TRUE(start.isValid() && end.isValid()) << run.out;
        EXPECT_LE(start, end);
        const QJsonArray steps = report["steps"].toArray();
        ASSERT_EQ(steps.size(), 1);
        const QJsonObject step = steps[0].toObject();
        EXPECT_EQ(step["name"].toString().toStdString(), "Shranjevanje varnostne kopije");
        EXPECT_EQ(step["outcome"].toString().toStdString(), c.outcome);
        const auto stepStart = QDateTime::fromString(step["start"].toString(), Qt::ISODateWithMs);
        const auto stepEnd = QDateTime::fromString(step["end"].toString(), Qt::ISODateWithMs);
        EXPECT_TRUE(start <= stepStart && stepStart <= stepEnd && stepEnd <= end);
        std::vector<std::string> log;
        for (const auto& line : report["log"].toArray()) {
            log.push_back(line.toString().toStdString());
        }
        EXPECT_EQ(log, OutputLines(run.out));
        // Nothing but the report itself is left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder("porocila")),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// A report that cannot be written is said on standard error and makes a good run fail, so that
// a monitor never takes a missing report for a good run.
TEST_F(RunReport, AReportThatCannotBeWrittenFailsTheRun) {
    Settings();
    const auto run = RunProgram(BuildProgram("obnovnik"),
                                {"--headless", "--report", Folder("x") + "/ni/porocilo.json", "/B"},
                                QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("Napaka: 'Poročila o izvajanju '" + Folder("x") + "/ni/porocilo.json"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("Podatki: OK 'Vantor'"), std::string::npos) << run.out;
}

} // namespace
} // namespace obnovnik::testing
