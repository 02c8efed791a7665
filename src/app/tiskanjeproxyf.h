#pragma once

#include "app/controls.h"

#include <functional>
#include <string>

namespace obnovnik {

class TMain;

// The proxy search dialog's logic without widgets: its controls, named as the dialog's, and its
// handlers. It works on the main window's fields. The search itself is a later step; until
// then its button says so in the dialog's status label.
class TIskanjeProxyF {
public:
    explicit TIskanjeProxyF(TMain& main);
    TIskanjeProxyF(const TIskanjeProxyF&) = delete;
    TIskanjeProxyF& operator=(const TIskanjeProxyF&) = delete;

    TControls& Controls() { return controls_; }

private:
    TControls controls_; // first: every control below registers with it

public:
    std::string Caption = "Iskanje proxy nastavitev";
    TEdit eProxy;
    TEdit ePortOd;
    TEdit ePortDo;
    TEdit eTimeOut;
    TRadioGroup rgProtokol;
    TButton bIskanjeProxyHttp;
    TLabel lPB;

    // The dialog is shown: the proxy host from the main window's HTTP proxy field.
    void FormShow();
    // Both port fields follow the protocol: 21 for FTP, 80 for HTTP.
    void rgProtokolClick();
    void bIskanjeProxyHttpClick();

private:
    TMain& main_;
};

} // namespace obnovnik
