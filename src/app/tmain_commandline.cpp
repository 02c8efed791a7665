#include "app/tmain.h"

#include <QString>

namespace obnovnik {

// Each argument counts by its first two characters, upper-cased; "/I" only turns the build
// comparison off, any other argument is the switch, and the last one wins.
void TMain::ParseCommandLine(const std::vector<std::string>& arguments, std::string& commandSwitch,
                             bool& versionCheck) {
    for (const std::string& argument : arguments) {
        const std::string head =
            QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size()))
                .toUpper()
                .left(2)
                .toStdString();
        if (head == "/I") {
            versionCheck = false;
        } else {
            commandSwitch = head;
        }
    }
}

} // namespace obnovnik
