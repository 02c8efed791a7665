#include "app/paths.h"
#include "app/stdproc.h"
#include "app/tmain.h"
#include "platform/messagebox.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace obnovnik {

bool TMain::SaveLogFile() {
    if (mLog.Lines().empty()) {
        return true;
    }
    const std::string path = JoinPath(fPotDoTempa.Text(), "Obnovnik_" + LocalTimeStamp() + ".log");
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : mLog.Lines()) {
        out << line << '\n';
    }
    out.close();
    if (!out) {
        const int code = errno != 0 ? errno : EIO;
        ShowError("Dnevnika ni mogoče shraniti v datoteko '" + path + "'!\n(" +
                  std::strerror(code) + ")");
        return false;
    }
    return true;
}

// A log that cannot be saved is reported, and the settings are saved all the same.
void TMain::FormClose() {
    Timer.stop();
    CountdownActive = false;
    SaveLogFile();
    SaveSettings();
}

} // namespace obnovnik
