#include "app/tiskanjeproxyf.h"

#include "app/stdproc.h"
#include "app/tmain.h"
#include "platform/messagebox.h"

#include <QCoreApplication>

#include <exception>

namespace obnovnik {

namespace {

constexpr int kHttp = 0;
constexpr int kFtp = 1;

bool UsablePort(int port) {
    return port >= 1 && port <= 65535;
}

// Login does nothing while a session is open, so a session left from an earlier search would
// make the first port look like a working proxy.
void EndSession(TagFTP& ftp) {
    try {
        ftp.Logout();
    } catch (const std::exception&) {
    }
    if (ftp.Connected()) {
        ftp.Close();
    }
}

} // namespace

TIskanjeProxyF::TIskanjeProxyF(TMain& main)
    : eProxy(controls_, "eProxy", "Proxy:"), ePortOd(controls_, "ePortOd", "Port Od:"),
      ePortDo(controls_, "ePortDo", "Port Do:"), eTimeOut(controls_, "eTimeOut", "Time Out:"),
      rgProtokol(controls_, "rgProtokol", "Protokol", {"HTTP", "FTP"}),
      bIskanjeProxyHttp(controls_, "bIskanjeProxyHttp", "Iskanje Proxy nastavitev"),
      lPB(controls_, "lPB", "(Iskanje port-ov na proxy-u)"), main_(main) {
    ePortOd.setText("21");
    ePortDo.setText("21");
    eTimeOut.setText("3");
    rgProtokol.setItemIndex(kFtp);
    rgProtokol.OnUserAction = [this] { rgProtokolClick(); };
    bIskanjeProxyHttp.OnUserAction = [this] { bIskanjeProxyHttpClick(); };
}

void TIskanjeProxyF::FormShow() {
    const std::string& proxy = main_.eProxyHttp.Text();
    eProxy.setText(proxy.substr(0, proxy.find(':')));
}

void TIskanjeProxyF::rgProtokolClick() {
    const std::string port = rgProtokol.ItemIndex() == kFtp ? "21" : "80";
    ePortOd.setText(port);
    ePortDo.setText(port);
}

void TIskanjeProxyF::bIskanjeProxyHttpClick() {
    main_.RunBusy(&bIskanjeProxyHttp, [this] { Search(); });
}

void TIskanjeProxyF::Search() {
    int32_t first = 0;
    int32_t last = 0;
    int32_t timeOut = 0;
    if (!TryStrToInt(ePortOd.Text(), first) || !TryStrToInt(ePortDo.Text(), last) ||
        !TryStrToInt(eTimeOut.Text(), timeOut)) {
        ShowError("Oba Port-a in TimeOut parameter morajo biti numerični!");
        return;
    }
    // The socket layer takes a port outside this range for none and connects to the
    // protocol's default port, which would then be reported under the port typed.
    if (!UsablePort(first) || !UsablePort(last)) {
        ShowError("Oba Port-a morata biti med 1 in 65535!");
        return;
    }
    bool finished = true;
    if (rgProtokol.ItemIndex() == kHttp) {
        SearchHttp(first, last, timeOut);
    } else if (rgProtokol.ItemIndex() == kFtp) {
        finished = SearchFtp(first, last, timeOut);
    }
    if (finished) {
        ShowInformation("Iskanje končano.");
    }
}

void TIskanjeProxyF::SearchHttp(int first, int last, int timeOut) {
    TagHTTP& http = main_.agHTTP;
    http.setTimeOut(timeOut);
    for (int port = first; port <= last; ++port) {
        const std::string number = std::to_string(port);
        Progress("HTTP: Odpiram proxy port '" + number + "'...");
        http.setProxy(ProxyHost() + ":" + number);
        try {
            http.setURL(main_.WebServer);
            http.Get();
        } catch (const std::exception&) {
            lPB.setCaption("HTTP: Iskanje port-a neuspešno.");
            continue;
        }
        ShowInformation("HTTP: Proxy na portu '" + number + "'");
        lPB.setCaption("HTTP: Proxy port '" + number + "' OK");
        main_.eProxyHttp.setText(http.Proxy());
        return;
    }
}

bool TIskanjeProxyF::SearchFtp(int first, int last, int timeOut) {
    TagFTP& ftp = main_.agFTP;
    const std::string host = HostFromServerEntry(main_.fFTPStrezniki.Text());
    main_.FtpHost = host;
    EndSession(ftp);
    ftp.setTimeOut(timeOut);
    ftp.UserName = "anonymous";
    ftp.Password = main_.fMailFrom.Text();
    ftp.Server = host;
    for (int port = first; port <= last; ++port) {
        const std::string number = std::to_string(port);
        Progress("FTP: Odpiram proxy port: " + number + "...");
        ftp.setProxy(ProxyHost() + ":" + number);
        ftp.UseProxy = true;
        try {
            ftp.Login();
        } catch (const std::exception&) {
            lPB.setCaption("FTP: Iskanje port-a neuspešno.");
            try {
                ftp.Logout();
            } catch (const std::exception& e) {
                // Nothing may leave the button's handler; the session goes, so that the next
                // Login starts a new one instead of taking the failed one for a login.
                ftp.Close();
                ShowError("FTP: Odjava s proxy-a na portu '" + number + "' ni uspela ('" +
                          e.what() + "'). Iskanje je prekinjeno.");
                return false;
            }
            continue;
        }
        ShowInformation("FTP: Proxy na portu '" + number + "'");
        lPB.setCaption("FTP: Proxy port '" + number + "' OK");
        main_.eProxyFtp.setText(ftp.Proxy());
        return true;
    }
    return true;
}

// A port typed after the host would make every attempt go to the host's default port.
std::string TIskanjeProxyF::ProxyHost() const {
    const std::string& proxy = eProxy.Text();
    return proxy.substr(0, proxy.find(':'));
}

void TIskanjeProxyF::Progress(const std::string& text) {
    lPB.setCaption(text);
    if (OnRepaint) {
        OnRepaint();
    }
    QCoreApplication::processEvents();
}

} // namespace obnovnik
