#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// The window's controls as plain state. TMain owns them and changes them; a view (the Qt
// window) finds them by name in TControls, shows them, refreshes a widget when a listener hears
// of a change, and passes the user's own actions back through TMain's User... calls.

enum class TControlKind { Edit, CheckBox, ComboBox, RadioGroup, Button, Label, Page, Memo };

// What changed, so that a view refreshes only that.
enum class TChange { Value, Items, Visible, Enabled, Caption, LineAdded, Cleared };

class TControl;
using TControlListener = std::function<void(TControl&, TChange)>;

// Every control of one window, in creation order, and the listeners that hear of changes.
class TControls {
public:
    TControls() = default;
    TControls(const TControls&) = delete;
    TControls& operator=(const TControls&) = delete;

    const std::vector<TControl*>& All() const { return all_; }
    // The control of that name (exact spelling), or nullptr.
    TControl* Find(std::string_view name) const;

    // Returns an id for RemoveListener.
    int AddListener(TControlListener listener);
    void RemoveListener(int id);

    // The user's own actions, by control name: each sets the control's value as the user did
    // and runs its OnUserAction. False when there is no such control, it takes no such action,
    // or (for a click) it is hidden or disabled.
    bool UserEdited(std::string_view name, const std::string& text);
    bool UserClicked(std::string_view name);
    bool UserSelected(std::string_view name, int index);

    void Register(TControl* control) { all_.push_back(control); }
    void Notify(TControl& control, TChange change);

private:
    std::vector<TControl*> all_;
    std::vector<std::pair<int, TControlListener>> listeners_;
    int nextId_ = 1;
};

class TControl {
public:
    TControl(TControls& owner, std::string name, TControlKind kind, std::string caption = {});
    virtual ~TControl() = default;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    const std::string& Name() const { return name_; }
    TControlKind Kind() const { return kind_; }

    bool Visible() const { return visible_; }
    void setVisible(bool visible);
    bool Enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // The label of a check box, button, label, page or radio group; a label's caption is its
    // text (lStatus).
    const std::string& Caption() const { return caption_; }
    void setCaption(const std::string& caption);

    // The page the control sits on, empty for the window itself; views may use it for layout.
    std::string Page;
    // The tool tip.
    std::string Hint;

    // The handler that the user's action runs (bDelajClick, cbVantorClick, VantorChange...);
    // empty when the control has none. TMain sets it; views call it through TMain::User...
    std::function<void()> OnUserAction;

protected:
    void Changed(TChange change) { owner_.Notify(*this, change); }

private:
    TControls& owner_;
    std::string name_;
    TControlKind kind_;
    std::string caption_;
    bool visible_ = true;
    bool enabled_ = true;
};

// Settings fields (f...) and other edits (e...).
class TEdit : public TControl {
public:
    TEdit(TControls& owner, std::string name, std::string caption = {})
        : TControl(owner, std::move(name), TControlKind::Edit, std::move(caption)) {}
    const std::string& Text() const { return text_; }
    void setText(const std::string& text);
    // A password edit shows its text masked.
    bool Password = false;

private:
    std::string text_;
};

class TCheckBox : public TControl {
public:
    TCheckBox(TControls& owner, std::string name, std::string caption = {})
        : TControl(owner, std::move(name), TControlKind::CheckBox, std::move(caption)) {}
    bool Checked() const { return checked_; }
    void setChecked(bool checked);

private:
    bool checked_ = false;
};

// A combo with free text and a list to pick from.
class TComboBox : public TControl {
public:
    TComboBox(TControls& owner, std::string name, std::string caption = {})
        : TControl(owner, std::move(name), TControlKind::ComboBox, std::move(caption)) {}
    const std::string& Text() const { return text_; }
    void setText(const std::string& text);
    const std::vector<std::string>& Items() const { return items_; }
    // Sorted when Sorted is set; the text stays as it is.
    void setItems(std::vector<std::string> items);
    void AddItem(const std::string& item);
    void ClearItems();
    bool Sorted = false;

private:
    std::string text_;
    std::vector<std::string> items_;
};

class TRadioGroup : public TControl {
public:
    TRadioGroup(TControls& owner, std::string name, std::string caption,
                std::vector<std::string> items)
        : TControl(owner, std::move(name), TControlKind::RadioGroup, std::move(caption)),
          items_(std::move(items)) {}
    const std::vector<std::string>& Items() const { return items_; }
    // -1: none chosen.
    int ItemIndex() const { return index_; }
    void setItemIndex(int index);

private:
    std::vector<std::string> items_;
    int index_ = -1;
};

class TButton : public TControl {
public:
    TButton(TControls& owner, std::string name, std::string caption = {})
        : TControl(owner, std::move(name), TControlKind::Button, std::move(caption)) {}
};

class TLabel : public TControl {
public:
    TLabel(TControls& owner, std::string name, std::string caption = {})
        : TControl(owner, std::move(name), TControlKind::Label, std::move(caption)) {}
};

// A page of a page set; hiding it hides its tab.
class TPage : public TControl {
public:
    TPage(TControls& owner, std::string name, std::string caption)
        : TControl(owner, std::move(name), TControlKind::Page, std::move(caption)) {}
};

// The log pane: a list of lines.
class TMemo : public TControl {
public:
    TMemo(TControls& owner, std::string name)
        : TControl(owner, std::move(name), TControlKind::Memo) {}
    const std::vector<std::string>& Lines() const { return lines_; }
    void Add(const std::string& line);
    void Clear();

private:
    std::vector<std::string> lines_;
};

} // namespace obnovnik
