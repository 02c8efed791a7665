#pragma once

#include <QDialog>

#include <memory>

namespace obnovnik {

class TMain;
class ControlBinding;

// The proxy search dialog over TMain's TIskanjeProxyF: the edits with their labels, the
// protocol group, the search button and the status label along the bottom, each widget bound to
// its control. Fixed in size, not modal, centred on the screen each time it comes up.
//
// It is no child of the main window: its search button has the name of the window's button that
// opens it, and the window's widgets are found by name. It stays above the window all the same,
// and never keeps the application running once the window has closed.
class ProxySearchDialog : public QDialog {
public:
    // `main` must outlive the dialog.
    ProxySearchDialog(TMain& main, QWidget& window);
    ~ProxySearchDialog() override;
    ProxySearchDialog(const ProxySearchDialog&) = delete;
    ProxySearchDialog& operator=(const ProxySearchDialog&) = delete;

    // Shows the dialog, or brings it to the front when it is already up.
    void Present();

private:
    TMain& main_;
    QWidget& window_;
    std::unique_ptr<ControlBinding> binding_;
};

} // namespace obnovnik
