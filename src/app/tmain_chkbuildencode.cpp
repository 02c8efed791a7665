#include "app/stdproc.h"
#include "app/tmain.h"
#include "platform/messagebox.h"

namespace obnovnik {

namespace {

constexpr uint16_t kBuildKey = 9461;

} // namespace

bool TMain::ChkBuildEncode(const std::string& create, const std::string& version,
                           const std::string& chkNumber) {
    bool matches = false;
    try {
        matches = EncryptHex(create + FixLengthStrL(NewBuild, 4, ' ', true) + version, kBuildKey) ==
                  chkNumber;
    } catch (const std::exception&) {
        // A text the Windows program could not have enciphered has no valid check value.
    }
    if (!matches) {
        ShowError("Datoteka Build.txt ni pravilna!");
    }
    return matches;
}

} // namespace obnovnik
