#include "app/registryhandling.h"
#include "app/stdproc.h"
#include "app/tmain.h"
#include "app/tmain_settings.h"
#include "platform/fileversion.h"
#include "platform/messagebox.h"
#include "platform/registry_store.h"

#include <ctime>

namespace obnovnik {

namespace {

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return StrZeroInt(local.tm_year + 1900, 4) + StrZeroInt(local.tm_mon + 1, 2) +
           StrZeroInt(local.tm_mday, 2);
}

// The keys live in one settings file: they "exist" when the file can be changed. An unchanged
// rewrite proves that, and a malformed file is refused before anything is written.
bool SettingsKeyCreatable() {
    try {
        RegistryUpdate update(RegistryFilePath());
        update.Commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

void TMain::FormCreate(const std::vector<std::string>& arguments) {
    CommandSwitch.clear();
    DateStamp = Today();
    VersionCheck = true;

    ParseCommandLine(arguments, CommandSwitch, VersionCheck);

    FirstActivation = true;
    TickCount = 0;
    CountdownActive = false;
    Timer.stop();

    FillDataSources();

    if (!SettingsKeyCreatable()) {
        ShowError("Ne morem generirati ključa KESTROM, zato ne morem nadaljevati");
        Terminate(1);
        return;
    }

    mLog.Clear();
    Status("");

    RegWriteString(kUpgradeKey, "ObnovnikPath", ProgramPath);

    try {
        ReadSettings();
    } catch (const std::exception& e) {
        // A stored password that is not hexadecimal: the rest of the start-up is skipped.
        ShowError(e.what());
        return;
    }

    ApplyMode();
    if (AdminMode) {
        ChooseCompanySource();
        LoadInstallationParameters();
    }

    fRASConnection.setItemIndex(RegReadInteger(kUpgradeKey, "RASConnection", 0));
    ApplyRasConnection();

    CheckSelfReplacement();
    if (terminated_) {
        return;
    }

    std::string version;
    std::string build;
    ReadFileVersion(ProgramPath, version, build);
    OwnBuild = build;
}

} // namespace obnovnik
