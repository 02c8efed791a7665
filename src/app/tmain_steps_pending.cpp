#include "app/tmain.h"

namespace obnovnik {

// Steps that are not part of this build yet: each says so in the log and fails, so a switch
// that needs one ends with a failure instead of a false success.
bool TMain::StepNotAvailable(const std::string& step) {
    Log("Obvestilo: " + step + " v tej različici programa še ni na voljo.");
    return false;
}

bool TMain::DoSendMail() {
    return StepNotAvailable("Pošiljanje podatkov po elektronski pošti");
}

bool TMain::DoSendFTP() {
    return StepNotAvailable("Pošiljanje podatkov po FTP");
}

} // namespace obnovnik
