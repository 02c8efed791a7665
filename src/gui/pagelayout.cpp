/*
 * Arranges the bound widgets on their pages and keeps rows and tabs in step with the controls. For
 * each page that lies on no other page, the constructor gives the page widget a form followed by a
 * stretch. LayOutPage fills that form, and the page is added as a tab in the widget tabsFor
 * returns. LayOutPage walks all controls in order, takes those on the given page and groups them
 * into Rows stored in rows_. rowOf_ maps every member to its row index. Sub-pages are laid out
 * recursively after the page's own rows. Follow looks in tabsOf_ for pages and in rowOf_ for
 * everything else, and UpdateRow shows a row while any of its members is visible.
 */
#include "gui/pagelayout.h"

#include "gui/controlbinding.h"
#include "gui/qtext.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace obnovnik {

namespace {

// A button with this caption directly after a field joins that field's row.
constexpr const char* kBrowseCaption = "...";

QFormLayout* NewForm() {
    auto* form = new QFormLayout;
    // The same on every style: fields take the width, labels stay on their row.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    return form;
}

bool IsField(const TControl& control) {
    return control.Kind() == TControlKind::Edit || control.Kind() == TControlKind::ComboBox;
}

} // namespace

PageLayout::PageLayout(TControls& controls, ControlBinding& binding,
                       const std::function<QTabWidget*(const TPage&)>& tabsFor)
    : controls_(controls), binding_(binding) {
    for (TControl* control : controls_.All()) {
        // Only pages lying on no other page become tabs; sub-pages are reached through LayOutPage.
        if (control->Kind() != TControlKind::Page || !control->Page.empty()) {
            continue;
        }
        auto& page = static_cast<TPage&>(*control);
        QWidget* pageWidget = binding_.WidgetOf(page);
        auto* outer = new QVBoxLayout(pageWidget);
        QFormLayout* form = NewForm();
        outer->addLayout(form);
        // The stretch keeps the form at the top of the page.
        outer->addStretch(1);
        LayOutPage(page, *pageWidget, *form);
        QTabWidget* tabs = tabsFor(page);
        tabs->addTab(pageWidget, ToQString(page.Caption()));
        tabsOf_[&page] = tabs;
        // Gives the new tab the page's current visibility and enabled state.
        Follow(page, TChange::Visible);
        Follow(page, TChange::Enabled);
    }
    // Runs after every page is laid out, so each row starts matching its members' visibility.
    for (const Row& row : rows_) {
        UpdateRow(row);
    }
}

void PageLayout::LayOutPage(TPage& page, QWidget& pageWidget, QFormLayout& form) {
    // Controls waiting for the next field: a label control, and a check box without a caption that
    // will lead the field's row.
    TControl* pendingLabel = nullptr;
    TControl* pendingLead = nullptr;
    QHBoxLayout* fieldBox = nullptr; // the last field's row, for its "..." button
    size_t fieldRow = 0;
    QHBoxLayout* buttonBox = nullptr;
    size_t buttonRow = 0;
    std::vector<TPage*> subPages;

    // Rows are referenced by index, not pointer, because push_back can move rows_ and a pointer
    // would be left dangling.
    const auto addRow = [&](Row row) {
        for (TControl* member : row.members) {
            rowOf_[member] = rows_.size();
        }
        row.form = &form;
        rows_.push_back(std::move(row));
        return rows_.size() - 1;
    };
    const auto joinRow = [&](size_t index, TControl* control) {
        rows_[index].members.push_back(control);
        rowOf_[control] = index;
    };
    // A label or a lead check box that found no field to go with gets a row of its own.
    const auto flushPending = [&] {
        // The label goes first, then the lead check box, each in a row of its own.
        for (TControl** pending : {&pendingLabel, &pendingLead}) {
            if (*pending != nullptr) {
                QWidget* widget = binding_.WidgetOf(**pending);
                form.addRow(widget);
                addRow({nullptr, nullptr, false, widget, *pending, {*pending}});
                *pending = nullptr;
            }
        }
    };

    for (TControl* control : controls_.All()) {
        if (control->Page != page.Name()) {
            continue;
        }
        QWidget* widget = binding_.WidgetOf(*control);
        // fieldBox is cleared for every other kind of control, so a "..." button only joins a
        // field it directly follows; otherwise it is laid out like any other button.
        const bool browseButton = control->Kind() == TControlKind::Button &&
                                  control->Caption() == kBrowseCaption && fieldBox != nullptr;
        if (browseButton) {
            // As narrow as its caption lets it be: the field beside it needs the width.
            widget->setFixedWidth(
                widget->fontMetrics().horizontalAdvance(ToQString(control->Caption())) +
                widget->fontMetrics().height() * 2);
            fieldBox->addWidget(widget);
            joinRow(fieldRow, control);
            continue;
        }
        fieldBox = nullptr;
        // Consecutive buttons keep the same buttonBox and share a row; any other kind of control
        // ends the run.
        if (control->Kind() != TControlKind::Button) {
            buttonBox = nullptr;
        }

        if (control->Kind() == TControlKind::Page) {
            subPages.push_back(static_cast<TPage*>(control));
        } else if (control->Kind() == TControlKind::Label) {
            // A second label before any field sends the first label to a row of its own while
            // keeping the pending lead. Label A, label B, edit: A stands alone and B labels the
            // edit.
            if (pendingLabel != nullptr) {
                TControl* lead = std::exchange(pendingLead, nullptr);
                flushPending();
                pendingLead = lead;
            }
            pendingLabel = control;
        } else if (control->Kind() == TControlKind::CheckBox && control->Caption().empty()) {
            // Likewise a second lead flushes the first lead and keeps the pending label.
            if (pendingLead != nullptr) {
                TControl* label = std::exchange(pendingLabel, nullptr);
                flushPending();
                pendingLabel = label;
            }
            pendingLead = control;
        } else if (IsField(*control)) {
            Row row;
            auto* container = new QWidget(&pageWidget);
            auto* box = new QHBoxLayout(container);
            box->setContentsMargins(0, 0, 0, 0);
            // The lead check box sits left of the field, and the field takes the remaining width.
            if (pendingLead != nullptr) {
                box->addWidget(binding_.WidgetOf(*pendingLead));
                row.members.push_back(std::exchange(pendingLead, nullptr));
            }
            box->addWidget(widget, 1);
            row.members.push_back(control);
            if (pendingLabel != nullptr) {
                row.label = binding_.WidgetOf(*pendingLabel);
                row.members.push_back(std::exchange(pendingLabel, nullptr));
            } else if (!control->Caption().empty()) {
                auto* label = new QLabel(ToQString(control->Caption()), &pageWidget);
                label->setTextFormat(Qt::PlainText);
                row.label = label;
                row.labelFromCaption = true;
            }
            // Both kinds of label get the field as buddy, so the label's shortcut letter moves
            // focus to the field.
            if (auto* label = qobject_cast<QLabel*>(row.label)) {
                label->setBuddy(widget);
            }
            // The container is the row's widget in the form, so showing or hiding the row goes
            // through it.
            row.anchor = container;
            row.field = control;
            form.addRow(row.label, container);
            fieldRow = addRow(std::move(row));
            fieldBox = box;
        } else if (control->Kind() == TControlKind::Button) {
            // A pending label or lead is not carried past a button; each gets its own row first.
            flushPending();
            if (buttonBox == nullptr) {
                auto* container = new QWidget(&pageWidget);
                buttonBox = new QHBoxLayout(container);
                buttonBox->setContentsMargins(0, 0, 0, 0);
                buttonBox->addStretch(1);
                form.addRow(container);
                // The stretch added before the first button keeps the buttons at the right. The
                // row starts with no members, and joinRow adds each button as it comes.
                buttonRow = addRow({nullptr, nullptr, false, container, nullptr, {}});
            }
            buttonBox->addWidget(widget);
            joinRow(buttonRow, control);
        } else {
            // Check boxes with captions, radio groups and any other kind span the full width.
            flushPending();
            form.addRow(widget);
            addRow({nullptr, nullptr, false, widget, control, {control}});
        }
    }
    flushPending();

    // Each sub-page gets its own form and is laid out recursively, so deeper nesting works too; it
    // is added only after the page's own controls, which places the groups at the end.
    for (TPage* subPage : subPages) {
        QWidget* box = binding_.WidgetOf(*subPage);
        QFormLayout* subForm = NewForm();
        box->setLayout(subForm);
        LayOutPage(*subPage, *box, *subForm);
        form.addRow(box);
        addRow({nullptr, nullptr, false, box, subPage, {subPage}});
    }
}

void PageLayout::Follow(TControl& control, TChange change) {
    // A tab page follows only Visible, Enabled and Caption; any other change is ignored.
    if (const auto tab = tabsOf_.find(&control); tab != tabsOf_.end()) {
        QTabWidget* tabs = tab->second;
        const int index = tabs->indexOf(binding_.WidgetOf(control));
        if (change == TChange::Visible) {
            tabs->setTabVisible(index, control.Visible());
        } else if (change == TChange::Enabled) {
            tabs->setTabEnabled(index, control.Enabled());
        } else if (change == TChange::Caption) {
            tabs->setTabText(index, ToQString(control.Caption()));
        }
        return;
    }
    const auto found = rowOf_.find(&control);
    // A control that belongs to no row has nothing here to follow.
    if (found == rowOf_.end()) {
        return;
    }
    const Row& row = rows_[found->second];
    if (change == TChange::Visible) {
        UpdateRow(row);
    } else if (row.labelFromCaption && row.field == &control) {
        if (change == TChange::Enabled) {
            row.label->setEnabled(control.Enabled());
        } else if (change == TChange::Caption) {
            // This cast is valid because labelFromCaption is set only on rows whose label was
            // created as a QLabel.
            static_cast<QLabel*>(row.label)->setText(ToQString(control.Caption()));
        }
    }
}

void PageLayout::UpdateRow(const Row& row) {
    // A row with no members counts as invisible.
    const bool visible = std::any_of(row.members.begin(), row.members.end(),
                                     [](const TControl* member) { return member->Visible(); });
    row.form->setRowVisible(row.anchor, visible);
    // Showing the row shows all of it; a hidden control in it stays hidden.
    for (const TControl* member : row.members) {
        // WidgetOf may return null once a widget is deleted; the anchor is handled by
        // setRowVisible instead.
        if (QWidget* widget = binding_.WidgetOf(*member);
            widget != nullptr && widget != row.anchor) {
            widget->setVisible(member->Visible());
        }
    }
    if (row.labelFromCaption) {
        // A made label follows its field's enabled state.
        row.label->setEnabled(row.field->Enabled());
    }
}

} // namespace obnovnik
