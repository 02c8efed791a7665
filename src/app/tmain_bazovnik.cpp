/*
 * Upgrades the databases by running the external tool from the updates folder. It first checks the
 * folder's build description and skips the upgrade when the database is not older. It then reads
 * the tool's log, loads the installation parameters, and leaves NewBuild and DatabaseTouched for
 * the caller.
 */
#include "app/build_description.h"
#include "app/ikexec.h"
#include "app/stdproc.h"
#include "app/tmain.h"
#include "app/tool_command.h"
#include "app/tool_log.h"

namespace obnovnik {

bool TMain::DoBazovnik() {
    // Reset before the step so that a failure before the tool runs leaves it false.
    DatabaseTouched = false;
    const bool result = RunStep(
        "Začetek: Nadgradnja podatkovne baze",
        [&] {
            // "0" stands for a missing build number and turns the version check off.
            NewBuild = "0";
            const std::string folder = fPotDoTempa.Text();
            const TBuildDescription build = ReadBuildDescription(folder);
            if (build.BuildNo) {
                NewBuild = *build.BuildNo;
            }
            if (!ChkBuildEncode(build.Create, build.Version, build.ChkNumber)) {
                throw Exception("Nadgradnja ni možna, ker Build.txt ni pravilna.");
            }
            // E.g. DatabaseBuild "120" and NewBuild "118" skip the upgrade with a warning, and the
            // step still succeeds.
            if (VersionCheck && StrToIntSafe(DatabaseBuild) >= StrToIntSafe(NewBuild) &&
                NewBuild != "0") {
                Log("Opozorilo: Nadgradnja podatkovne baze ni potrebna! Ni novejše verzije.");
                return true;
            }
            std::string command =
                ToolProgram(folder, "Bazovnik.EXE") + " /A \"/DIR=" + folder + "\"";
            if (cbVantor.Checked()) {
                command += " /DSN=" + Vantor.Text();
            }
            CheckStop();
            const int exitCode = ikExec(command, 0, siteLockFd_);
            // A tool that ran may have changed the databases whatever it reports (it may have
            // crashed half-way): the run restores them after a failure.
            DatabaseTouched = exitCode != -1;
            // The tool ran to its end; a stop that came meanwhile fails the step.
            CheckStop();
            if (exitCode != 0) {
                throw Exception("Bazovnik.exe: " + std::to_string(exitCode) + ".");
            }
            const TToolLogLine log = ReadToolLog(folder, "Bazovnik.LOG");
            // Only Ok or Other let the step go on; a log with no line is reported as code 1.
            switch (log.Marker) {
            case TToolLogLine::TMarker::NoLine:
                throw Exception("Bazovnik.exe: 1.");
            case TToolLogLine::TMarker::Info:
                throw Exception("Bazovnik.exe: '" + log.Message + "'");
            case TToolLogLine::TMarker::Napaka:
                throw Exception("Bazovnik.exe: '" + log.Message + "'");
            case TToolLogLine::TMarker::Ok:
                break;
            case TToolLogLine::TMarker::Other:
                break;
            }
            return LoadInstallationParameters();
        },
        [this](bool) { return "Konec: Nadgradnja podatkovne baze (" + NewBuild + ")"; });
    Repaint();
    return result;
}

} // namespace obnovnik
