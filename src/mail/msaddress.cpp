/*
 * Holds mailboxes and ordered lists of them, and splits address text into a name and an address.
 * Every setter and the constructor pass text through CutChars, while Assign copies already-cut
 * values directly. Lists own their items through unique_ptr and copy each item on copy or
 * assignment.
 */
#include "mail/msaddress.h"

#include "mail/mserrors.h"
#include "mail/msstrings.h"

namespace obnovnik {

namespace {

std::string_view StripQuotes(std::string_view s) {
    s = TrimBlanks(s);
    // Strips every leading and trailing double quote after trimming blanks, so "\"Ann\"" gives Ann
    // while quotes inside stay.
    while (!s.empty() && s.front() == '"') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == '"') {
        s.remove_suffix(1);
    }
    return s;
}

} // namespace

TmsMailAddress::TmsMailAddress(std::string_view address, std::string_view name)
    : name_(CutChars(name)), address_(CutChars(address)) {}

void TmsMailAddress::setName(std::string_view name) {
    name_ = CutChars(name);
}

void TmsMailAddress::setAddress(std::string_view address) {
    address_ = CutChars(address);
}

void TmsMailAddress::Assign(const TmsMailAddress& source) {
    name_ = source.name_;
    address_ = source.address_;
}

void TmsMailAddress::Clear() {
    name_.clear();
    address_.clear();
}

TmsAddressList& TmsAddressList::operator=(const TmsAddressList& other) {
    if (this != &other) {
        Assign(other);
    }
    return *this;
}

std::size_t TmsAddressList::Add(std::unique_ptr<TmsMailAddress> address) {
    items_.push_back(std::move(address));
    // The index of the new item, which is always the last.
    return items_.size() - 1;
}

std::size_t TmsAddressList::AddAddress(std::string_view address, std::string_view name) {
    return Add(std::make_unique<TmsMailAddress>(address, name));
}

void TmsAddressList::Assign(const TmsAddressList& source) {
    if (this == &source) {
        return;
    }
    // The copy is built first and then moved in, so a throw while copying leaves the list as it
    // was.
    std::vector<std::unique_ptr<TmsMailAddress>> copy;
    copy.reserve(source.items_.size());
    for (const auto& item : source.items_) {
        copy.push_back(std::make_unique<TmsMailAddress>(*item));
    }
    items_ = std::move(copy);
}

void ParseAddress(std::string_view text, TmsMailAddress& address) {
    const std::size_t open = text.find('<');
    if (open != std::string_view::npos) {
        const std::size_t close = text.find('>');
        // In "a > b <c>" the first ">" comes before the first "<", so it throws.
        if (close == std::string_view::npos || close < open) {
            throw EMessageError("Unable to parse email address");
        }
        address.setAddress(StripQuotes(text.substr(open + 1, close - open - 1)));
        std::string rest(text.substr(0, open));
        rest += text.substr(close + 1);
        address.setName(StripQuotes(rest));
        return;
    }
    const std::size_t paren = text.find('(');
    if (paren != std::string_view::npos) {
        address.setAddress(StripQuotes(text.substr(0, paren)));
        std::string_view name = TrimBlanks(text.substr(paren + 1));
        if (!name.empty() && name.back() == ')') {
            name.remove_suffix(1);
        }
        address.setName(StripQuotes(name));
        return;
    }
    // Bare text is stored untrimmed as the address, and any earlier name is cleared.
    address.setAddress(text);
    address.setName("");
}

} // namespace obnovnik
