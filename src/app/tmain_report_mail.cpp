/*
 * Mails the run's log to the report address when the policy asks for it. The policy "always" sends
 * every time, and "on-error" sends only after a failure. An empty address, an empty policy or a
 * dry run sends nothing, and any other policy value is logged and ignored. A failed send is only
 * logged.
 */
#include "app/stdproc.h"
#include "app/tmain.h"
#include "db/odbctext.h"

#include <unistd.h>

namespace obnovnik {

namespace {

std::string ThisHost() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

} // namespace

std::string ReportMailSubject(const std::string& host, const std::string& commandSwitch,
                              bool succeeded) {
    // For example, host srv1 with no switch and a failed run gives the subject "Obnovnik srv1
    // (brez stikala): neuspešno".
    return "Obnovnik " + host + " " + (commandSwitch.empty() ? "(brez stikala)" : commandSwitch) +
           ": " + (succeeded ? "uspešno" : "neuspešno");
}

void TMain::SendReportMail(bool succeeded) {
    // A dry run is a look by hand, not the night's run that the address waits to hear about.
    if (DryRun || ReportTo.empty() || ReportPolicy.empty()) {
        return;
    }
    // The comparison ignores ASCII case, so "Always" and "ON-ERROR" are accepted.
    const bool always = SameAsciiText(ReportPolicy, "always");
    if (!always && !SameAsciiText(ReportPolicy, "on-error")) {
        Log("Opozorilo: Neznana vrednost nastavitve 'ReportPolicy': '" + ReportPolicy +
            "', poročilo ni poslano.");
        return;
    }
    if (!always && succeeded) {
        return;
    }
    try {
        // Clearing first drops recipients or attachments left by an earlier message. The message
        // is cleared again after sending, on both paths.
        msMessage.Clear();
        msMessage.Recipients.AddAddress(ReportTo, "");
        msMessage.Sender.setAddress(fMailFrom.Text());
        msMessage.setSubject(ReportMailSubject(ThisHost(), CommandSwitch, succeeded));
        msMessage.Body = mLog.Lines();
        msSMTP.MailMessage = &msMessage;
        msSMTP.Server = fSMTP.Text();
        msSMTP.Send();
        FlushStatus();
        msMessage.Clear();
        Log("Obvestilo: Poročilo o izvajanju je poslano na '" + ReportTo + "'.");
    } catch (const std::exception& e) {
        FlushStatus();
        msMessage.Clear();
        // The run's outcome stands; only the mail is missing.
        Log("Opozorilo: Poročila o izvajanju ni mogoče poslati na '" + ReportTo + "': Send (\"" +
            e.what() + "\")");
    }
}

} // namespace obnovnik
