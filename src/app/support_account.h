#pragma once

#include <string>

namespace obnovnik {

// The maker's support FTP account, kept in the program only in its enciphered form.
inline constexpr const char* kSupportUserHex = "1A2FE02B67CA83C3";
inline constexpr const char* kSupportPasswordHex = "39575C1B28B155874AF7";

std::string SupportUserName();
std::string SupportPassword();

} // namespace obnovnik
