#pragma once

#include <QMainWindow>

#include <memory>

class QCloseEvent;
class QEvent;

namespace obnovnik {

class TMain;
class ControlBinding;
class PageLayout;
class ProxySearchDialog;

// The main window: the settings page set and the actions page set side by side, the log pane
// below them and the status line at the bottom, every widget bound to its TMain control. While
// a step runs the window refuses to close.
class MainWindow : public QMainWindow {
public:
    // `main` must outlive the window.
    explicit MainWindow(TMain& main);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The window's activation; the first one dispatches the command switch. Also called once
    // after the window is shown, since without a window manager a window is never activated.
    void Activate();

    // A step is running: started by a control, by the switch, or by the countdown.
    bool Running() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TMain& main_;
    std::unique_ptr<ControlBinding> binding_;
    std::unique_ptr<PageLayout> layout_;
    std::unique_ptr<ProxySearchDialog> proxySearch_;
    int activating_ = 0;
    bool closed_ = false;
};

} // namespace obnovnik
