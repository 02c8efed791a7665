#pragma once

#include <string>
#include <vector>

namespace obnovnik {

inline constexpr const char* kUpgradeKey = "SOFTWARE\\Kestrom\\Upgrade";
inline constexpr const char* kSqlKey = "SOFTWARE\\Kestrom\\SQL";
inline constexpr const char* kOlapKey = "SOFTWARE\\Kestrom\\OrvoUpgrade";

// Defaults of the settings that are absent. The Windows folders map below /opt/kestrom.
namespace defaults {
inline constexpr const char* kMailTo = "podpora@kestrom.si";
inline constexpr int kCopyTime = 10;
inline constexpr const char* kMailFrom = "uporabnik@podjetje.si";
inline constexpr const char* kPotDoTempa = "/opt/kestrom/Upgrade";
inline constexpr const char* kPotDoPodjetij = "/";
inline constexpr const char* kPotZaBackup = "/opt/kestrom/Backup";
inline constexpr const char* kPotDoPrograma = "/opt/kestrom";
inline constexpr const char* kSmtp = "smtp.podjetje.si";
inline constexpr const char* kFtpServer = "ftp.kestrom.si";
inline constexpr const char* kAliasName = "msKestrom";
inline constexpr const char* kProgramType = "ADMIN";
inline constexpr const char* kUserName = "sa";
inline constexpr const char* kUpdateServer = "www.kestrom.si";
inline constexpr const char* kWebServer = "http://www.kestrom.si/";
} // namespace defaults

// The entries of the FTP server combo: the maker's main server and its three mirrors.
const std::vector<std::string>& FtpServerEntries();

} // namespace obnovnik
