#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// One mailbox: a display name (may be empty) and the address without angle brackets. Both hold
// at most 255 characters; longer text is cut.
class TmsMailAddress {
public:
    TmsMailAddress() = default;
    TmsMailAddress(std::string_view address, std::string_view name);

    const std::string& Name() const { return name_; }
    void setName(std::string_view name);
    const std::string& Address() const { return address_; }
    void setAddress(std::string_view address);

    void Assign(const TmsMailAddress& source);
    void Clear();

private:
    std::string name_;
    std::string address_;
};

// An ordered list of addresses that it owns; duplicates are allowed.
class TmsAddressList {
public:
    TmsAddressList() = default;
    TmsAddressList(const TmsAddressList& other) { Assign(other); }
    TmsAddressList& operator=(const TmsAddressList& other);

    std::size_t Count() const { return items_.size(); }
    TmsMailAddress& Items(std::size_t index) { return *items_.at(index); }
    const TmsMailAddress& Items(std::size_t index) const { return *items_.at(index); }

    std::size_t Add(std::unique_ptr<TmsMailAddress> address);
    std::size_t AddAddress(std::string_view address, std::string_view name);
    void Clear() { items_.clear(); }
    void Assign(const TmsAddressList& source);

private:
    std::vector<std::unique_ptr<TmsMailAddress>> items_;
};

// Fills `address` from an address text: "Name <mailbox>", "mailbox (Name)" or a bare mailbox.
// Throws EMessageError "Unable to parse email address" when the first ">" does not follow the
// first "<".
void ParseAddress(std::string_view text, TmsMailAddress& address);

} // namespace obnovnik
