/*
 * Builds a non-modal, fixed-size dialog over TMain's proxy search form, taking each widget from a
 * ControlBinding made over the form's controls with main.Busy() as its callback. The constructor
 * lays out the labelled edits, the protocol group, the search button and the status label, then
 * hooks the form's OnRepaint to that label; the destructor unhooks it. Present places the dialog
 * and sets its transient parent only while it is hidden, then shows it and brings it forward.
 */
#include "gui/proxysearchdialog.h"

#include "app/tmain.h"
#include "gui/controlbinding.h"
#include "gui/qtext.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace obnovnik {

namespace {

// The longest progress text, so that the fixed-size dialog shows every one whole.
constexpr const char* kWidestStatus = "HTTP: Odpiram proxy port '65535'...";

} // namespace

ProxySearchDialog::ProxySearchDialog(TMain& main, QWidget& window) : main_(main), window_(window) {
    TIskanjeProxyF& form = main_.IskanjeProxyF;
    setWindowTitle(ToQString(form.Caption));
    setModal(false);
    // With this off, Qt leaves the dialog out of its last-window-closed check, so an open dialog
    // does not stop the application from quitting when the main window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    binding_ = std::make_unique<ControlBinding>(
        form.Controls(), [&main] { return main.Busy(); }, *this);

    auto* fields = new QFormLayout;
    for (TEdit* edit : {&form.eProxy, &form.ePortOd, &form.ePortDo, &form.eTimeOut}) {
        auto* label = new QLabel(ToQString(edit->Caption()));
        // With the buddy set, a mnemonic in the caption moves focus to the bound edit.
        label->setBuddy(binding_->WidgetOf(*edit));
        fields->addRow(label, binding_->WidgetOf(*edit));
    }
    auto* search = new QHBoxLayout;
    search->addStretch(1);
    search->addWidget(binding_->WidgetOf(form.bIskanjeProxyHttp));

    auto* status = static_cast<QLabel*>(binding_->WidgetOf(form.lPB));
    status->setFrameShape(QFrame::Panel);
    status->setFrameShadow(QFrame::Sunken);
    // The width of the longest progress text plus 16 pixels, so the panel never clips a status
    // once the size is fixed.
    status->setMinimumWidth(status->fontMetrics().horizontalAdvance(kWidestStatus) + 16);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(binding_->WidgetOf(form.rgProtokol));
    layout->addLayout(search);
    layout->addStretch(1);
    layout->addWidget(status);
    // This runs after every widget is in place, so the status label's minimum width is already
    // part of the size hint that gets frozen.
    setFixedSize(sizeHint());

    // repaint() draws at once rather than on the next event-loop turn, so a new status shows even
    // before control returns to the loop.
    form.OnRepaint = [status] { status->repaint(); };
}

ProxySearchDialog::~ProxySearchDialog() {
    // The hook holds a pointer to the status label, which dies with the dialog, so it must not
    // outlive it.
    main_.IskanjeProxyF.OnRepaint = nullptr;
}

void ProxySearchDialog::Present() {
    if (!isVisible()) {
        // Forces the native window, so windowHandle() is not null when the transient parent is
        // set.
        winId(); // the native windows, for the stacking below
        if (window_.windowHandle() != nullptr) {
            windowHandle()->setTransientParent(window_.windowHandle());
        }
        const QScreen* shown = screen();
        if (shown != nullptr) {
            QRect frame(QPoint(), size());
            // A rect of the dialog's size is centred on the screen's free area: a 400×300 dialog
            // on a 1920×1040 area lands at about (760, 370).
            frame.moveCenter(shown->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    // These calls run even when the dialog is already up, so a second request brings it to the
    // front.
    show();
    raise();
    activateWindow();
}

} // namespace obnovnik
