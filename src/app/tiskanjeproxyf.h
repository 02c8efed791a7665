#pragma once

#include "app/controls.h"

#include <functional>
#include <string>

namespace obnovnik {

class TMain;

// The proxy search dialog's logic without widgets: its controls, named as the dialog's, and its
// handlers. It works on the main window's fields and network clients.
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
    // Tries the ports in turn and puts the first that works into the main window's proxy field.
    // The window is busy meanwhile, so it starts no other action with the same clients.
    void bIskanjeProxyHttpClick();

    // lPB changed during a search and must show at once.
    std::function<void()> OnRepaint;

private:
    void Search();
    void SearchHttp(int first, int last, int timeOut);
    // False when the search was broken off.
    bool SearchFtp(int first, int last, int timeOut);
    // The proxy host that the ports are tried on.
    std::string ProxyHost() const;
    // Shows a progress text and lets the window's events through.
    void Progress(const std::string& text);

    TMain& main_;
};

} // namespace obnovnik
