#pragma once

#include "mail/msbytereader.h"

#include <cstdint>
#include <memory>
#include <string>

namespace obnovnik {

// The bytes of an attachment: either held in memory or an open file that stays open from the
// moment it was added, so a large file is never loaded whole. Copies share the bytes.
class TmsAttContents {
public:
    void SetBytes(std::string bytes);
    // Opens the file at once; throws EFileOpenError when it cannot be opened.
    void LoadFromFile(const std::string& path);
    void Clear();

    std::uint64_t Size() const;
    // Reads from the first byte each time it is asked for.
    std::unique_ptr<TmsByteReader> NewReader() const;

    class OpenFile; // the open file behind a file-backed attachment

private:
    std::shared_ptr<const std::string> bytes_;
    std::shared_ptr<const OpenFile> file_;
};

} // namespace obnovnik
