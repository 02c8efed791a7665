/*
 * Runs the warehouse upgrade as one logged step. The external tool is started from the update
 * folder with /A, and its exit code is checked first. The last line of its log then decides the
 * outcome. OlapChanged is the method's result, so a log ending in an unmarked line gives false
 * without a failure.
 */
#include "app/ikexec.h"
#include "app/tmain.h"
#include "app/tool_command.h"
#include "app/tool_log.h"

namespace obnovnik {

bool TMain::DoNadgradiOlap() {
    OlapChanged = false;
    RunStep(
        "Začetek: Nadgradnja OLAP podatkovnih skladišč",
        [&] {
            const std::string folder = fPotDoTempa.Text();
            // A stop request made before the tool starts fails the step instead of launching the
            // tool.
            CheckStop();
            const int exitCode =
                ikExec(ToolProgram(folder, "OrvoUpgrade.exe") + " /A", 0, siteLockFd_);
            if (exitCode != 0) {
                throw Exception("OrvoUpgrade.exe: " + std::to_string(exitCode) + ".");
            }
            const TToolLogLine log = ReadToolLog(folder, "OrvoUpgrade.LOG");
            switch (log.Marker) {
            case TToolLogLine::TMarker::NoLine:
                // An exit code of 0 with no log line still counts as a failure, reported as if the
                // tool had returned 1.
                throw Exception("OrvoUpgrade.exe: 1.");
            case TToolLogLine::TMarker::Info:
                // The warehouses changed and the tool only left a notice: the step is done.
                OlapChanged = true;
                Log("OrvoUpgrade.exe: '" + log.Message + "'");
                break;
            case TToolLogLine::TMarker::Napaka:
                throw Exception("OrvoUpgrade.exe: '" + log.Message + "'");
            case TToolLogLine::TMarker::Ok:
                OlapChanged = true;
                break;
            case TToolLogLine::TMarker::Other:
                break;
            }
            return OlapChanged;
        },
        "Konec: Nadgradnja OLAP podatkovnih skladišč");
    Repaint();
    return OlapChanged;
}

} // namespace obnovnik
