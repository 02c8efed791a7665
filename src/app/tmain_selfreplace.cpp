/*
 * Replaces the running program with a newer build from the update folder. CheckSelfReplacement
 * compares the builds of the installed and the offered program. It refuses a file that cannot run
 * here, only logs in a dry run, and otherwise asks the user. On a yes, it starts the delayed-copy
 * tool with DelayedCopyParameters and ends this process with code 3, so the tool can copy over its
 * file. A missing file or unreadable version information changes nothing.
 */
#include "app/detached_start.h"
#include "app/paths.h"
#include "app/stdproc.h"
#include "app/tmain.h"
#include "platform/fileversion.h"
#include "platform/messagebox.h"
#include "zip/zip_folder_index.h"

#include <cstdlib>

namespace obnovnik {

namespace {

// The build of the file, when it has version information.
bool BuildOf(const std::string& path, int& build) {
    std::string version;
    std::string text;
    if (!ReadFileVersion(path, version, text)) {
        return false;
    }
    build = StrToIntSafe(text);
    return true;
}

} // namespace

std::string TMain::DelayedCopyParameters(const std::string& sourceExe,
                                         const std::string& destinationExe) const {
    // The wait is the form's copy time turned into a number, so the text 10 becomes /T:10. The
    // installed program's path is passed both as /D and as /E.
    return "\"/S:" + sourceExe + "\" \"/D:" + destinationExe +
           "\" \"/T:" + std::to_string(StrToIntSafe(fCopyTime.Text())) +
           "\" \"/E:" + destinationExe + "\" /P:" + CommandSwitch + "\"";
}

void TMain::CheckSelfReplacement() {
    const std::string programFolder = fPotDoPrograma.Text();
    const std::string updateFolder = fPotDoTempa.Text();
    FolderIndex names;
    const std::string installed = names.Find(programFolder, "Obnovnik.exe");
    const std::string offered = names.Find(updateFolder, "Obnovnik.exe");
    // An empty name means that folder holds no such file, and nothing is replaced.
    if (installed.empty() || offered.empty()) {
        return;
    }
    int installedBuild = 0;
    int offeredBuild = 0;
    if (!BuildOf(JoinPath(programFolder, installed), installedBuild) ||
        !BuildOf(JoinPath(updateFolder, offered), offeredBuild) || installedBuild >= offeredBuild) {
        return;
    }
    // The update folder may hold the suite's Windows program, which carries a version too.
    if (!RunsHere(JoinPath(updateFolder, offered))) {
        Log("Obvestilo: '" + JoinPath(updateFolder, offered) +
            "' ni program za ta sistem, zato ni nameščen.");
        return;
    }
    if (DryRun) {
        Log("Obvestilo: Na voljo je novejša različica programa Obnovnik (" +
            std::to_string(offeredBuild) + "); nadgradnja bi jo najprej namestila.");
        return;
    }
    if (!AskYesNo("Na voljo je novejša različica programa Obnovnik!\r\nAli jo želite "
                  "namestiti?\r\n\r\nTakoj po namestitvi se bo samodejno zagnala novejša "
                  "različica programa Obnovnik.")) {
        return;
    }
    const std::string tool = names.Find(programFolder, "Zamudnik.exe");
    // When the tool is not found, the default name is still used, so a missing tool shows up as
    // the failed start below.
    const std::string toolPath = JoinPath(programFolder, tool.empty() ? "Zamudnik.exe" : tool);
    const std::string parameters =
        DelayedCopyParameters(JoinPath(updateFolder, offered), JoinPath(programFolder, installed));
    // The tool and the program it restarts run as this one does.
    if (Headless) {
        ::setenv("OBNOVNIK_HEADLESS", "1", 1);
    }
    if (AnswerYes) {
        ::setenv("OBNOVNIK_YES", "1", 1);
    }
    std::string error;
    if (!StartProgram(toolPath, SplitWindowsCommandLine(parameters), error)) {
        // Quitting now would leave the site without the new version and without a word.
        ShowError("Programa za zamujeno kopiranje '" + toolPath + "' ni mogoče zagnati!\n(" +
                  error + ")\nObnovnik nadaljuje v sedanji različici.");
        return;
    }
    Terminate(3);
}

} // namespace obnovnik
