#pragma once

#include "mail/msattcontents.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// The Content-Transfer-Encoding values of attachments, by `TmsAttItem::Encoding`.
inline constexpr std::array<const char*, 3> EncodingNames = {"7 bit", "Base64", "Quoted-Printable"};

// One attachment.
class TmsAttItem {
public:
    TmsAttContents Contents;
    std::string ContentType;
    std::uint8_t Encoding = 1; // index into EncodingNames

    const std::string& FileName() const { return fileName_; }
    // Stores the path; a path that is not empty also sets the type from the system's table and
    // the encoding from the type.
    void SetFileName(std::string_view path);

    void Assign(const TmsAttItem& source);

private:
    std::string fileName_;
};

// The transfer encoding that suits a MIME type.
std::uint8_t EncodingForType(std::string_view contentType);

// An ordered list of attachments that it owns.
class TmsAttList {
public:
    TmsAttList() = default;
    TmsAttList(const TmsAttList& other) { Assign(other); }
    TmsAttList& operator=(const TmsAttList& other);

    std::size_t Count() const { return items_.size(); }
    TmsAttItem& Items(std::size_t index) { return *items_.at(index); }
    const TmsAttItem& Items(std::size_t index) const { return *items_.at(index); }

    std::size_t Add(std::unique_ptr<TmsAttItem> item);
    // Opens the file and appends it; the list is unchanged when the file cannot be opened.
    // Returns the new item's index.
    std::size_t AddFile(const std::string& path);
    void Clear() { items_.clear(); }
    void Assign(const TmsAttList& source);

private:
    std::vector<std::unique_ptr<TmsAttItem>> items_;
};

// The last component of a path ("/" or "\" separates).
std::string_view LastPathComponent(std::string_view path);

} // namespace obnovnik
