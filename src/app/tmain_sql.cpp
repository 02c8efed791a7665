#include "app/registryhandling.h"
#include "app/stdproc.h"
#include "app/tmain.h"
#include "app/tmain_settings.h"
#include "platform/messagebox.h"

namespace obnovnik {

void TMain::bSQLClick() {
    if (!RegWriteString(kSqlKey, "UserName", eUserName.Text())) {
        return;
    }
    std::string cipher;
    try {
        cipher = EncryptHex(ePassword.Text(), kPasswordKey);
    } catch (const std::exception& e) {
        // A character that the Windows code page lacks cannot be stored as the program reads it.
        ShowError(e.what());
        return;
    }
    if (RegWriteString(kSqlKey, "Password", cipher)) {
        ShowInformation("SQL avtorizacija zapisana.");
    }
}

} // namespace obnovnik
