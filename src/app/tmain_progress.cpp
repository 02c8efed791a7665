/*
 * Connects the zip, FTP and SMTP controls' progress events to the status line. Each event rewrites
 * the caption at once. ProgressStatus repaints only when statusThrottle_ reports a change for the
 * current time. FlushStatus, called when a transfer or a mail ends, repaints once if a change is
 * still pending.
 */
#include "app/progress_text.h"
#include "app/tmain.h"

namespace obnovnik {

void TMain::WireProgressHandlers() {
    MhZip.OnProgress = [this](TMhZip&, int& operation, int&, int& percent, int&, std::string&,
                              std::string& fileName) {
        ProgressStatus(ZipProgressText(operation, fileName, percent));
    };
    // Nobody is there to answer: the control's questions get the answer that lets it go on.
    MhZip.OnPrompt = [](TMhZip&, int&, int&, int&, std::string&, std::string&, int& reply) {
        reply = 1;
    };
    agFTP.OnTransferStart = [this](TagSocket&) {
        // The start time is kept so that each progress event can show the time elapsed since it.
        transferStart_ = std::chrono::steady_clock::now();
    };
    agFTP.OnTransferProgress = [this](TagSocket&, int, int transferred) {
        ProgressStatus(TransferProgressText(QLocale::system(), transferred,
                                            std::chrono::steady_clock::now() - transferStart_));
    };
    agFTP.OnTransferEnd = [this](TagSocket&) { FlushStatus(); };
    msSMTP.OnProgress = [this](TagSocket& sender, int percent, int transferred) {
        msSMTPProgress(sender, percent, transferred);
    };
}

void TMain::ProgressStatus(const std::string& text) {
    lStatus.setCaption(text);
    if (statusThrottle_.Changed(std::chrono::steady_clock::now())) {
        Repaint();
    }
}

void TMain::FlushStatus() {
    if (statusThrottle_.Pending()) {
        Repaint();
    }
}

} // namespace obnovnik
