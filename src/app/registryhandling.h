#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace obnovnik {

// The settings helpers over HKEY_LOCAL_MACHINE. A key is a path below the root, such as
// "SOFTWARE\Kestrom\Upgrade"; every call reads the settings file afresh.

// The stored text, or `def` on any failure (missing key or value, another kind, a file that
// cannot be read); never reports and never creates anything.
std::string RegReadString(std::string_view key, std::string_view name, std::string_view def);
// The stored REG_DWORD as a signed number, or `def` as for RegReadString.
int32_t RegReadInteger(std::string_view key, std::string_view name, int32_t def);

// Store a REG_SZ or REG_DWORD, creating the key; failures are shown in message boxes and make
// the result false.
bool RegWriteString(std::string_view key, std::string_view name, std::string_view text);
bool RegWriteInteger(std::string_view key, std::string_view name, int32_t number);

// Why the last settings helper failed (file, line, system error), empty after a success: the
// message boxes carry only their fixed texts.
std::string RegLastError();

} // namespace obnovnik
