#pragma once

#include "platform/exception.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// A settings file that cannot be understood; the message names the file, the line and the fault.
class ERegistryMalformed : public Exception {
public:
    using Exception::Exception;
};

// The text of a registry export ("Windows Registry Editor Version 5.00"): sections of values
// below full key paths such as "HKEY_LOCAL_MACHINE\SOFTWARE\Kestrom\Upgrade".
//
// Key and value names ignore ASCII letter case, and "SOFTWARE\WOW6432Node\..." is the same key
// as "SOFTWARE\...". When a value appears more than once, the last one counts, as when the
// file is imported on Windows. Every line that is not changed is written back as it was read:
// comments, blank lines, the order, other roots and other value kinds (hex:..., hex(2):...).
class RegistryFile {
public:
    // Reads UTF-16LE with its BOM, or UTF-8 with or without a BOM. An empty file is an empty
    // registry. `source` names the file in error messages. Throws ERegistryMalformed.
    static RegistryFile Parse(std::string_view bytes, std::string_view source);

    // UTF-8 without a BOM, in the line endings of the file that was read (LF for a new one).
    std::string Serialize() const;

    // The value's text when it is a string (REG_SZ, or REG_EXPAND_SZ given as hex(2)).
    std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;
    // The value's number when it is a REG_DWORD.
    std::optional<uint32_t> ReadDword(std::string_view key, std::string_view name) const;

    // Set the value as REG_SZ or REG_DWORD, creating the key's section when missing. The empty
    // name is the key's default value ("@").
    void WriteString(std::string_view key, std::string_view name, std::string_view text);
    void WriteDword(std::string_view key, std::string_view name, uint32_t number);

private:
    friend class RegistryParser;

    enum class Kind { Other, Section, String, Dword, Binary };

    // One logical line: a section header, a value (with its continuation lines), or anything
    // else (the header, blank lines, comments) that is only carried along.
    struct Entry {
        Kind kind = Kind::Other;
        std::vector<std::string> lines; // as read, without line endings
        std::string key;                // Section: the normalised key path
        std::string name;               // values: the normalised value name
        std::string rawName;            // values: the name as written ("Name" or @)
        std::string text;               // String: the text
        uint32_t number = 0;            // Dword
        int hexType = -1;               // Binary: N of hex(N), 3 for plain hex:
        std::string bytes;              // Binary: the data
    };

    const Entry* FindValue(std::string_view key, std::string_view name) const;
    void SetValue(std::string_view key, std::string_view name, Entry value);

    std::vector<Entry> entries_;
    std::string eol_ = "\n";
};

} // namespace obnovnik
