/*
 * Holds the window's controls as plain state that reports every change. Each control registers
 * itself with its TControls when it is built, and each setter calls Changed, which makes Notify
 * pass the control and the kind of change to every listener in the order they were added.
 * Visibility, enablement, text, check state and item index notify only when the value actually
 * differs. A caption, the items and the memo's lines notify on every call. A sorted combo keeps
 * its items in case-insensitive order.
 */
#include "app/controls.h"

#include <algorithm>
#include <cctype>

namespace obnovnik {

namespace {

// A sorted combo orders as Windows lists do: without regard to letter case.
bool LessNoCase(const std::string& a, const std::string& b) {
    // tolower needs an unsigned char value; a plain char above 127 would be negative.
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
            return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
        });
}

} // namespace

TControl* TControls::Find(std::string_view name) const {
    // This is a linear search; when two controls share a name, the first one registered wins.
    const auto found = std::find_if(all_.begin(), all_.end(),
                                    [&](const TControl* c) { return c->Name() == name; });
    return found == all_.end() ? nullptr : *found;
}

int TControls::AddListener(TControlListener listener) {
    // Ids count up from 1 and are not reused, so removing one listener cannot remove a later one.
    listeners_.emplace_back(nextId_, std::move(listener));
    return nextId_++;
}

void TControls::RemoveListener(int id) {
    // An unknown id removes nothing.
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void TControls::Notify(TControl& control, TChange change) {
    // A listener may add or remove listeners; it works on a copy.
    const auto listeners = listeners_;
    // Because of the copy, a listener removed during the loop is still called this time, and a
    // listener added during it is first called on the next change.
    for (const auto& [id, listener] : listeners) {
        listener(control, change);
    }
}

TControl::TControl(TControls& owner, std::string name, TControlKind kind, std::string caption)
    : owner_(owner), name_(std::move(name)), kind_(kind), caption_(std::move(caption)) {
    // Only a raw pointer is stored, and the default destructor does not remove it, so the owner's
    // list must not be used after the control is gone.
    owner_.Register(this);
}

void TControl::setVisible(bool visible) {
    if (visible_ != visible) {
        visible_ = visible;
        Changed(TChange::Visible);
    }
}

void TControl::setEnabled(bool enabled) {
    if (enabled_ != enabled) {
        enabled_ = enabled;
        Changed(TChange::Enabled);
    }
}

void TControl::setCaption(const std::string& caption) {
    // The status line is repainted at once even when its text stays: a view may rely on it.
    caption_ = caption;
    Changed(TChange::Caption);
}

void TEdit::setText(const std::string& text) {
    if (text_ != text) {
        text_ = text;
        Changed(TChange::Value);
    }
}

void TCheckBox::setChecked(bool checked) {
    if (checked_ != checked) {
        checked_ = checked;
        Changed(TChange::Value);
    }
}

void TComboBox::setText(const std::string& text) {
    if (text_ != text) {
        text_ = text;
        Changed(TChange::Value);
    }
}

void TComboBox::setItems(std::vector<std::string> items) {
    items_ = std::move(items);
    if (Sorted) {
        // stable_sort keeps items that differ only in case in the order they were given.
        std::stable_sort(items_.begin(), items_.end(), LessNoCase);
    }
    Changed(TChange::Items);
}

void TComboBox::AddItem(const std::string& item) {
    // upper_bound puts a new item after any equal ones, as stable_sort would; the insertion
    // assumes the list is already in order.
    auto at =
        Sorted ? std::upper_bound(items_.begin(), items_.end(), item, LessNoCase) : items_.end();
    items_.insert(at, item);
    Changed(TChange::Items);
}

void TComboBox::ClearItems() {
    items_.clear();
    Changed(TChange::Items);
}

void TRadioGroup::setItemIndex(int index) {
    // Out of range is brought into it, as the Windows control does.
    index = std::max(-1, std::min(index, static_cast<int>(items_.size()) - 1));
    if (index_ != index) {
        index_ = index;
        Changed(TChange::Value);
    }
}

void TMemo::Add(const std::string& line) {
    lines_.push_back(line);
    Changed(TChange::LineAdded);
}

void TMemo::Clear() {
    lines_.clear();
    Changed(TChange::Cleared);
}

} // namespace obnovnik
