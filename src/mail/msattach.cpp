/*
 * Manages attachments. Each item holds its contents, MIME type and an encoding index, and a list
 * owns its items and copies them one by one. Setting a file name looks up the type by extension
 * and picks the encoding from that type, so AddFile gets both from the path before it opens the
 * file.
 */
#include "mail/msattach.h"

#include "mail/mimetypes.h"
#include "mail/msstrings.h"

namespace obnovnik {

std::uint8_t EncodingForType(std::string_view contentType) {
    // Upper-casing first makes the comparison ignore letter case.
    const std::string type = UpperAscii(contentType);
    if (type == "TEXT/PLAIN" || type == "TEXT/RTF" || type == "TEXT/HTML") {
        // The value is an index into EncodingNames: these text types get 2 (Quoted-Printable),
        // message/rfc822 gets 0 (7 bit), and any other type gets 1 (Base64).
        return 2;
    }
    if (type == "MESSAGE/RFC822") {
        return 0;
    }
    return 1;
}

void TmsAttItem::SetFileName(std::string_view path) {
    // Paths are not cut: a Linux path may be far longer than 255 characters.
    fileName_ = std::string(path);
    if (!fileName_.empty()) {
        // The type goes through CutChars; the path above does not.
        ContentType = CutChars(ContentTypeOfFile(fileName_));
        Encoding = EncodingForType(ContentType);
    }
}

void TmsAttItem::Assign(const TmsAttItem& source) {
    Contents = source.Contents;
    ContentType = source.ContentType;
    Encoding = source.Encoding;
    fileName_ = source.fileName_;
}

TmsAttList& TmsAttList::operator=(const TmsAttList& other) {
    if (this != &other) {
        Assign(other);
    }
    return *this;
}

std::size_t TmsAttList::Add(std::unique_ptr<TmsAttItem> item) {
    items_.push_back(std::move(item));
    return items_.size() - 1;
}

std::size_t TmsAttList::AddFile(const std::string& path) {
    auto item = std::make_unique<TmsAttItem>();
    item->SetFileName(path);
    // LoadFromFile throws when the file can't be opened, so Add is never reached and the list
    // stays unchanged.
    item->Contents.LoadFromFile(path);
    return Add(std::move(item));
}

void TmsAttList::Assign(const TmsAttList& source) {
    if (this == &source) {
        return;
    }
    // The copy is built in full before it replaces the items, so a throw leaves the list intact.
    std::vector<std::unique_ptr<TmsAttItem>> copy;
    copy.reserve(source.items_.size());
    for (const auto& item : source.items_) {
        auto c = std::make_unique<TmsAttItem>();
        c->Assign(*item);
        copy.push_back(std::move(c));
    }
    items_ = std::move(copy);
}

std::string_view LastPathComponent(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    // Without a separator the whole path is returned; a trailing separator gives an empty result.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace obnovnik
