/*
 * Moves settings between the stored keys and the form. ReadSettings fills fields and plain members
 * from the upgrade, SQL and warehouse keys, with a default for each absent value. SaveSettings
 * writes the user-editable fields back to the upgrade key. The SQL user name and password are
 * written by bSQLClick. The report and server members read here are not written by this file.
 */
#include "app/tmain_settings.h"

#include "app/registryhandling.h"
#include "app/stdproc.h"
#include "app/tmain.h"

#include <algorithm>
#include <string>

namespace obnovnik {

const std::vector<std::string>& FtpServerEntries() {
    // The list is built once, on the first call. The default server is its first entry.
    static const std::vector<std::string> entries = {
        defaults::kFtpServer, "ftp2.kestrom.si (Arnes)", "ftp3.kestrom.si (Telekom)",
        "ftp4.kestrom.si (T-2)"};
    return entries;
}

namespace {

std::string Read(const char* name, const char* def) {
    return RegReadString(kUpgradeKey, name, def);
}

} // namespace

void TMain::ReadSettings() {
    fMailTo.setText(Read("MailTo", defaults::kMailTo));
    // The copy time is stored as a number and shown as text; SaveSettings turns it back with
    // StrToIntSafe.
    fCopyTime.setText(std::to_string(RegReadInteger(kUpgradeKey, "CopyTime", defaults::kCopyTime)));
    fMailFrom.setText(Read("MailFrom", defaults::kMailFrom));
    fRASService.setText(Read("RASService", ""));
    fRASPassword.setText(Read("RASPassword", ""));
    fPotDoTempa.setText(Read("PotDoTempa", defaults::kPotDoTempa));
    fPotDoPodjetij.setText(Read("PotDoPodjetij", defaults::kPotDoPodjetij));
    fPotZaBackup.setText(Read("PotZaBackup", defaults::kPotZaBackup));
    fPotDoPrograma.setText(Read("PotDoPrograma", defaults::kPotDoPrograma));
    fSMTP.setText(Read("SMTP", defaults::kSmtp));
    fFTPStrezniki.setItems(FtpServerEntries());
    fFTPStrezniki.setText(Read("FTPServer", defaults::kFtpServer));
    // The program's own value: no handler runs, so a workstation never logs in at start.
    Vantor.setText(Read("AliasName", defaults::kAliasName));
    eProxyHttp.setText(Read("ProxyHttp", ""));
    eProxyFtp.setText(Read("ProxyFtp", ""));
    UpdateServer = Read("UpdateServer", defaults::kUpdateServer);
    WebServer = Read("WebServer", defaults::kWebServer);
    // Space checking stays on unless the key holds 0.
    BackupSpaceCheck = RegReadInteger(kUpgradeKey, "BackupSpaceCheck", 1) != 0;
    ReportTo = Read("ReportTo", "");
    ReportPolicy = Read("ReportPolicy", "");
    // A negative stored keep time is raised to 0, so -5 becomes 0.
    BackupKeepDays = std::max(RegReadInteger(kUpgradeKey, "BackupKeepDays", 0), 0);

    // This flag gates the warehouse checkbox in ApplyMode.
    OlapAvailable = RegReadInteger(kOlapKey, "Obnovnik", 0) != 0;
    eUserName.setText(RegReadString(kSqlKey, "UserName", defaults::kUserName));
    // The stored password is hexadecimal cipher text. A value that cannot be decoded throws, and
    // FormCreate then skips the rest of its start-up.
    ePassword.setText(DecryptHex(RegReadString(kSqlKey, "Password", ""), kPasswordKey));
}

// Every value is written even when one before it failed: each failure has its own message box.
void TMain::SaveSettings() {
    const auto write = [](const char* name, const TEdit& field) {
        RegWriteString(kUpgradeKey, name, field.Text());
    };
    write("MailTo", fMailTo);
    write("PotDoTempa", fPotDoTempa);
    write("PotZaBackup", fPotZaBackup);
    write("PotDoPrograma", fPotDoPrograma);
    write("PotDoPodjetij", fPotDoPodjetij);
    RegWriteString(kUpgradeKey, "AliasName", Vantor.Text());
    // The connection kind is stored as the combo index, which start-up reads back into
    // fRASConnection.
    RegWriteInteger(kUpgradeKey, "RASConnection", fRASConnection.ItemIndex());
    RegWriteInteger(kUpgradeKey, "CopyTime", StrToIntSafe(fCopyTime.Text()));
    write("RASService", fRASService);
    write("RASPassword", fRASPassword);
    write("MailFrom", fMailFrom);
    write("SMTP", fSMTP);
    RegWriteString(kUpgradeKey, "FTPServer", fFTPStrezniki.Text());
    write("ProxyHttp", eProxyHttp);
    write("ProxyFtp", eProxyFtp);
}

} // namespace obnovnik
