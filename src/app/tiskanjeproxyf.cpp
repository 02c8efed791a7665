#include "app/tiskanjeproxyf.h"

#include "app/tmain.h"

namespace obnovnik {

namespace {

constexpr int kFtp = 1;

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
    lPB.setCaption("Iskanje proxy nastavitev v tej različici programa še ni na voljo.");
}

} // namespace obnovnik
