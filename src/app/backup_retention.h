#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// The day stamp ("YYYYMMDD", a real date) of a file of a backup set: "BKP" or "PP" + stamp +
// "Programi.ZIP", "Novosti.ZIP" or "Podatki.ZIP", and the record file "Bkp" + stamp + ".txt"
// with its lock file; nothing for any other name.
std::optional<std::string> BackupSetStamp(std::string_view name);

// The names (of those given) of the backup sets older than `keepDays` days before `today`
// ("YYYYMMDD"), in name order; the newest set is never among them, nor any set when keepDays
// is 0 or less.
std::vector<std::string> ExpiredBackupFiles(const std::vector<std::string>& names,
                                            const std::string& today, int keepDays);

} // namespace obnovnik
