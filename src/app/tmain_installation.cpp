#include "app/tmain.h"
#include "platform/messagebox.h"

#include <utility>

namespace obnovnik {

bool TMain::LoadInstallationParameters() {
    bool read = false;
    try {
        Database.Disconnect();
        Database.Attributes.clear();
        Database.DataSource = Vantor.Text();
        HstmtParam.setSQL("select SerialNo, RegUporabnik, BuildNo from Paramsys");
        HstmtParam.Execute();
        if (HstmtParam.FetchNext()) {
            // All three or none: a failure half-way must leave the parameters as they were.
            std::string installationId = HstmtParam.ColAsStringByName("SerialNo");
            std::string registeredUser = HstmtParam.ColAsStringByName("RegUporabnik");
            std::string databaseBuild = HstmtParam.ColAsStringByName("BuildNo");
            InstallationId = std::move(installationId);
            RegisteredUser = std::move(registeredUser);
            DatabaseBuild = std::move(databaseBuild);
            read = true;
        }
        HstmtParam.Close();
        Database.Disconnect();
    } catch (const std::exception& e) {
        // A connection left open would keep a session in the database.
        HstmtParam.Terminate();
        DisconnectQuietly();
        ShowError("Parametrov instalacije ni mogoče prebrati iz podatkovne baze '" + Vantor.Text() +
                  "'!\n(" + e.what() + ")");
        return false;
    }
    return read;
}

// Every connection logs in with the SQL page's values.
void TMain::DatabaseBeforeConnect(THdbc& sender) {
    sender.UserName = eUserName.Text();
    sender.Password = ePassword.Text();
}

void TMain::DisconnectQuietly() noexcept {
    try {
        Database.Disconnect();
    } catch (const std::exception&) {
        // Nothing is left to do with a connection that cannot even be closed.
    }
}

} // namespace obnovnik
