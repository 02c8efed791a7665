#pragma once

#include "app/controls.h"

#include <functional>
#include <map>
#include <vector>

class QFormLayout;
class QTabWidget;
class QWidget;

namespace obnovnik {

class ControlBinding;

// Puts the bound widgets on their pages, in the controls' order: one form per page with the
// labels in one column; a label control labels the field that follows it; a check box without
// a caption leads the next field's row; a "..." button sits beside the field before it; other
// check boxes and radio groups span the page; other buttons share a row at the right; a page
// that lies on another page becomes a group at the end of it. A row shows while any control
// in it is visible.
class PageLayout {
public:
    // `tabsFor` names the page set (tab widget) that takes a page lying on no other page.
    PageLayout(TControls& controls, ControlBinding& binding,
               const std::function<QTabWidget*(const TPage&)>& tabsFor);

    // Follows a change that the binding has applied to its widget: rows, tabs, the labels that
    // the layout made from captions.
    void Follow(TControl& control, TChange change);

private:
    struct Row {
        QFormLayout* form = nullptr;
        QWidget* label = nullptr; // made from the field's caption, else a label control or null
        bool labelFromCaption = false;
        QWidget* anchor = nullptr; // the row's widget in the form (a field's container)
        TControl* field = nullptr; // the control whose caption and state the made label follows
        std::vector<TControl*> members;
    };

    void LayOutPage(TPage& page, QWidget& pageWidget, QFormLayout& form);
    void UpdateRow(const Row& row);

    TControls& controls_;
    ControlBinding& binding_;
    std::vector<Row> rows_;
    std::map<const TControl*, size_t> rowOf_;
    std::map<const TControl*, QTabWidget*> tabsOf_;
};

} // namespace obnovnik
