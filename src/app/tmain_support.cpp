/*
 * Sends the day's support archive to the maker by mail or by FTP. Each is one logged step whose
 * end line says whether the data went out. Both check that the archive exists, dial first when
 * dial-up is chosen, send, and then hang up only a connection that agRas.DialedHere marks. Any
 * failure is logged by RunStep, and msSMTPProgress feeds mail progress into the status line.
 */
#include "app/progress_text.h"
#include "app/stdproc.h"
#include "app/support_account.h"
#include "app/tmain.h"

#include <filesystem>
#include <system_error>

namespace obnovnik {

namespace {

std::string SentLine(bool sent) {
    return sent ? "Konec: Pošiljanje podatkov (Podatki poslani)"
                : "Konec: Pošiljanje podatkov (Podatki niso poslani)";
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

std::string TMain::SupportDataFile() const {
    return BackupFile("PP" + DateStamp + "Podatki.ZIP");
}

std::string TMain::SupportUploadName() const {
    return OnlyAlphanumeric("PP" + RegisteredUser + DateStamp) + ".zip";
}

void TMain::DialBeforeSending() {
    if (!DialUpConnection()) {
        return;
    }
    try {
        // An active connection is used as it is, without dialling.
        if (!agRas.ActiveConnections().empty()) {
            return;
        }
        agRas.setService(fRASService.Text());
        agRas.Password = fRASPassword.Text();
        agRas.Dial();
    } catch (const std::exception& e) {
        // Each error is rewrapped with the name of the failed call, and RunStep puts that text in
        // the log.
        throw Exception(std::string("Dial (\"") + e.what() + "\")");
    }
}

void TMain::HangUpAfterSending() {
    if (!DialUpConnection()) {
        return;
    }
    try {
        if (!agRas.ActiveConnections().empty() && agRas.DialedHere) {
            agRas.HangUp();
        }
    } catch (const std::exception& e) {
        throw Exception(std::string("HangUp (\"") + e.what() + "\")");
    }
}

bool TMain::DoSendMail() {
    bool sent = false;
    RunStep(
        "Začetek: Pošiljanje podatkov (e-mail)",
        [&] {
            // A failed attempt leaves its recipient and attachment behind; each attempt sends
            // exactly one of each.
            msMessage.Clear();
            msMessage.Recipients.AddAddress(fMailTo.Text(), "");
            msMessage.setSubject(RegisteredUser + ", " + InstallationId);
            msMessage.Sender.setAddress(fMailFrom.Text());
            const std::string dataFile = SupportDataFile();
            if (!FileExists(dataFile)) {
                throw Exception("Ni datoteke za prenos podatkov!");
            }
            // A nonzero return from AddFile is the failure.
            if (msMessage.Attachments().AddFile(dataFile) != 0) {
                throw Exception("Datoteke s podatki za prenos ni mogoče pripeti sporočilu!");
            }
            DialBeforeSending();
            msSMTP.MailMessage = &msMessage;
            msSMTP.Server = fSMTP.Text();
            try {
                msSMTP.Send();
            } catch (const std::exception& e) {
                FlushStatus();
                throw Exception(std::string("Send (\"") + e.what() + "\")");
            }
            FlushStatus();
            // sent is set once Send returns. If the hang-up after it throws, the step fails in the
            // log, but the end line and the result still say the data went out.
            sent = true;
            msMessage.Clear();
            HangUpAfterSending();
            return true;
        },
        [&](bool) { return SentLine(sent); });
    return sent;
}

bool TMain::DoSendFTP() {
    bool sent = false;
    RunStep(
        "Začetek: Pošiljanje podatkov (FTP)",
        [&] {
            const std::string host = HostFromServerEntry(fFTPStrezniki.Text());
            FtpHost = host;
            const std::string dataFile = SupportDataFile();
            if (!FileExists(dataFile)) {
                throw Exception("Ni datoteke za prenos podatkov!");
            }
            DialBeforeSending();
            // Any session left from an earlier attempt is closed first.
            agFTP.Logout();
            // The FTP control gets the dial-up connection only when one is chosen.
            agFTP.RAS = DialUpConnection() ? &agRas : nullptr;
            const std::string proxy = eProxyFtp.Text();
            agFTP.setProxy(proxy);
            // An empty proxy field turns the proxy off.
            agFTP.UseProxy = !proxy.empty();
            agFTP.UserName = SupportUserName();
            agFTP.Password = SupportPassword();
            agFTP.Server = host;
            agFTP.Login();
            // The maker's server is a Windows server: its folders are written its way.
            agFTP.ChangeDir("\\Upload\\Baze\\");
            agFTP.Upload(dataFile, SupportUploadName());
            // As with mail, a failure after the upload still reports the data as sent.
            sent = true;
            agFTP.Logout();
            HangUpAfterSending();
            return true;
        },
        [&](bool) { return SentLine(sent); });
    return sent;
}

void TMain::msSMTPProgress(TagSocket&, int Perc, int Transferred) {
    ProgressStatus(MailProgressText(QLocale::system(), Perc, Transferred));
}

} // namespace obnovnik
