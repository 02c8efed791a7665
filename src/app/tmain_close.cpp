#include "app/paths.h"
#include "app/tmain.h"
#include "platform/messagebox.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

namespace obnovnik {

namespace {

std::string NowStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

} // namespace

bool TMain::SaveLogFile() {
    if (mLog.Lines().empty()) {
        return true;
    }
    const std::string path = JoinPath(fPotDoTempa.Text(), "Obnovnik_" + NowStamp() + ".log");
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
