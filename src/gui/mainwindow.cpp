/*
 * Builds the main window from TMain's controls and connects TMain's callbacks to it. The
 * constructor creates the binding first, then the two tab widgets for the page sets and the
 * PageLayout that fills them. It then places each control that lies on no page: memos go into the
 * splitter under the pages and the rest into the status bar. Running combines TMain's busy state,
 * a user action in progress and an activation in progress, and closeEvent refuses to close while
 * it is true. The destructor clears each callback the constructor set, so TMain never calls into a
 * destroyed window.
 */
#include "gui/mainwindow.h"

#include "app/tmain.h"
#include "gui/controlbinding.h"
#include "gui/filedialog.h"
#include "gui/pagelayout.h"
#include "gui/proxysearchdialog.h"
#include "gui/qtext.h"
#include "platform/messagebox.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <exception>
#include <string_view>

namespace obnovnik {

namespace {

// The pages of the actions page set; every other page is a settings page.
constexpr std::array<std::string_view, 3> kActionPages = {"tsNadgradnja", "tsVarnostnekopije",
                                                          "tsPodpora"};

bool IsActionPage(const TPage& page) {
    for (std::string_view name : kActionPages) {
        if (page.Name() == name) {
            return true;
        }
    }
    return false;
}

// Exceptions from TMain's handlers become an error box instead of escaping the Qt event handler;
// exceptions not derived from std::exception are not caught.
template <typename Call> void Guarded(Call call) {
    try {
        call();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

} // namespace

MainWindow::MainWindow(TMain& main) : main_(main) {
    setWindowTitle(ToQString(main_.Caption));
    binding_ = std::make_unique<ControlBinding>(main_, *this);

    auto* top = new QWidget;
    auto* pageSets = new QHBoxLayout(top);
    pageSets->setContentsMargins(0, 0, 0, 0);
    auto* settings = new QTabWidget;
    settings->setObjectName(QStringLiteral("settingsPages"));
    auto* actions = new QTabWidget;
    actions->setObjectName(QStringLiteral("actionPages"));
    pageSets->addWidget(settings, 3);
    pageSets->addWidget(actions, 2);
    // The lambda holds the locals `actions` and `settings` by reference. That is sound because
    // PageLayout calls it only in its constructor and does not keep it.
    layout_ = std::make_unique<PageLayout>(main_.Controls(), *binding_, [&](const TPage& page) {
        return IsActionPage(page) ? actions : settings;
    });
    // layout_ exists before this hook is set, so every change applied from now on has a layout to
    // follow.
    binding_->AfterChange = [this](TControl& control, TChange change) {
        layout_->Follow(control, change);
    };

    // The log takes what height is left; the user can move the border.
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(top);
    splitter->setChildrenCollapsible(false);
    // A control with an empty Page that is not itself a page lies outside every page.
    for (TControl* control : main_.Controls().All()) {
        if (!control->Page.empty() || control->Kind() == TControlKind::Page) {
            continue;
        }
        QWidget* widget = binding_->WidgetOf(*control);
        if (control->Kind() == TControlKind::Memo) {
            widget->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            splitter->addWidget(widget);
            splitter->setStretchFactor(splitter->indexOf(widget), 1);
        } else {
            statusBar()->addWidget(widget, 1);
        }
    }
    // Index 0 is the page sets; with stretch 0 they keep their size and extra height goes to the
    // memo.
    splitter->setStretchFactor(0, 0);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(splitter);
    setCentralWidget(central);

    // repaint paints at once rather than on a later event loop pass, so the status line changes
    // even while a step keeps the loop from running.
    main_.OnRepaint = [this] { statusBar()->repaint(); };
    // Queued: the step that asks returns first, then the window closes.
    main_.OnCloseRequest = [this] { QTimer::singleShot(0, this, [this] { close(); }); };
    main_.OnOpenFileDialog = [this](const TFileDialogRequest& request) {
        return ChooseFile(this, request);
    };
    proxySearch_ = std::make_unique<ProxySearchDialog>(main_, *this);
    main_.OnShowProxySearch = [this] { proxySearch_->Present(); };

    // At least 960 by 680, or larger when the contents' size hint asks for more.
    resize(sizeHint().expandedTo(QSize(960, 680)));
}

MainWindow::~MainWindow() {
    main_.OnRepaint = nullptr;
    main_.OnCloseRequest = nullptr;
    main_.OnOpenFileDialog = nullptr;
    main_.OnShowProxySearch = nullptr;
    binding_->AfterChange = nullptr;
}

bool MainWindow::Running() const {
    // activating_ is nonzero while FormActivate runs.
    return main_.Busy() || binding_->Acting() || activating_ > 0;
}

void MainWindow::Activate() {
    // An activation that arrives while FormActivate is still running is dropped rather than run
    // nested.
    if (activating_ > 0) {
        return;
    }
    ++activating_;
    Guarded([this] { main_.FormActivate(); });
    --activating_;
    // FormActivate can change the caption, so the title is read again.
    setWindowTitle(ToQString(main_.Caption));
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        Activate();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open.
    if (Running()) {
        event->ignore();
        return;
    }
    // FormClose runs at most once, however many close events reach this point.
    if (!closed_) {
        closed_ = true;
        Guarded([this] { main_.FormClose(); });
    }
    // The proxy search dialog closes together with the window.
    proxySearch_->close();
    event->accept();
}

} // namespace obnovnik
