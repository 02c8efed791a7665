#pragma once

#include "platform/exception.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace obnovnik {

// A text that should have been a number in some notation is not.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Strings and numbers. Texts are UTF-8; lengths count characters, as the Windows program's
// 8-bit Windows-1250 strings did. ReplicateStr, StrZeroInt and FixLengthStrL never raise: a
// failure inside them is written as an error record and what was built so far is returned.

// `count` copies of `c`; empty when count is 0 or less.
std::string ReplicateStr(char c, int count);
// The decimal text with zeros in front up to `width` characters, also before a minus sign.
std::string StrZeroInt(int value, int width);
// Exactly `length` characters: padded with `fill`; a longer text is cut when `truncate` is set
// and otherwise replaced by `length` fill characters.
std::string FixLengthStrL(std::string_view text, int length, char fill, bool truncate);
// The local date and time as "YYYYMMDDHHNNSS" (24-hour clock), as backup and log names carry it.
std::string LocalTimeStamp();
// The signed 32-bit value of the text (leading blanks and a sign allowed), or 0 when the text is
// not such a number.
int32_t StrToIntSafe(std::string_view text);
// The same reading; false, with `value` untouched, when the text is not such a number.
bool TryStrToInt(std::string_view text, int32_t& value);

// The reversible cipher. It works on the Windows-1250 bytes of the text, so values enciphered
// by the Windows program decipher to the same text here.
//
// Encrypt takes UTF-8 text and returns the cipher bytes, one per character; throws ECodePage
// for a character that Windows-1250 lacks.
std::string Encrypt(std::string_view text, uint16_t key);
// Deciphers cipher bytes to UTF-8 text. Never raises: bytes that decipher to no Windows-1250
// character are written as an error record and the text before them is returned.
std::string Decrypt(std::string_view cipher, uint16_t key);
// Encrypt written as two upper-case hexadecimal digits per byte.
std::string EncryptHex(std::string_view text, uint16_t key);
// Decrypt of the bytes that the digit pairs give; throws EConvertError for a pair that is not
// hexadecimal and for an odd number of digits.
std::string DecryptHex(std::string_view hex, uint16_t key);

// Folders and files. A pattern is a folder and a name pattern, "folder/*.*" or the Windows
// form "folder\*.*"; names match as on Windows, without regard to letter case.

// Moves every entry (files, hidden files, folders) that matches the source pattern into the
// destination pattern's folder, replacing an entry of the same name (in any letter case) even
// when it is read-only. True when every entry was moved; nothing to move is true.
bool MoveFolderFiles(std::string_view sourcePattern, std::string_view destinationPattern);
// Deletes every matching entry as a file; a subfolder among them is left and makes the result
// false.
bool DeleteFolderFiles(std::string_view pattern);

// Windows attribute bits; only read-only has a meaning here: the owner's write permission.
constexpr uint32_t kFileAttributeReadOnly = 0x1;
// Clears the given attribute bits of the file when it has any of them ("clearing read-only"
// gives the owner write permission). A symbolic link is left alone.
void ClearFileAttr(const std::string& path, uint32_t attributes);

// $TMPDIR, else "/tmp/", always with the trailing '/'; "/" when the path would be 260
// characters or longer.
std::string TempFolderPath();

// Text for the network.

// Escapes the Windows-1250 bytes of the text: an ASCII letter or digit costs 1, anything else
// becomes "%XX" and costs 3; stops at the first character that does not fit the budget. A
// character that Windows-1250 lacks is sent as '?', as Windows sent it.
std::string UrlEncodeLimited(std::string_view text, int budget);
// Only the ASCII letters and digits of the text.
std::string OnlyAlphanumeric(std::string_view text);
// The host of an FTP server entry such as "ftp.example.si (Arnes)": the part before the first
// '(', without blanks and control characters around it.
std::string HostFromServerEntry(std::string_view entry);

} // namespace obnovnik
