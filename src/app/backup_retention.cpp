/*
 * Picks the dated backup files older than a number of days: known backup set names give a YYYYMMDD
 * stamp, checked as a real calendar date, and the files with the newest stamp are always kept.
 */
#include "app/backup_retention.h"

#include <algorithm>
#include <chrono>

namespace obnovnik {

namespace {

// Days since 1970-01-01 of a "YYYYMMDD" stamp; nothing when it is not a date.
std::optional<int> DayNumber(std::string_view stamp) {
    if (stamp.size() != 8 ||
        !std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const auto number = [&](size_t at, size_t length) {
        int value = 0;
        for (size_t i = at; i < at + length; ++i) {
            value = value * 10 + (stamp[i] - '0');
        }
        return value;
    };
    const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                           std::chrono::month(static_cast<unsigned>(number(4, 2))),
                                           std::chrono::day(static_cast<unsigned>(number(6, 2)))};
    // A month of 13, or a day past its month's end, fails ok() and gives nothing.
    if (!date.ok()) {
        return std::nullopt;
    }
    return static_cast<int>(std::chrono::sys_days(date).time_since_epoch().count());
}

// The name must be exactly the prefix, eight stamp characters and the tail, so anything after the
// tail fails.
bool StampAt(std::string_view name, size_t at, std::string_view tail) {
    return name.size() == at + 8 + tail.size() && name.substr(at + 8) == tail &&
           DayNumber(name.substr(at, 8)).has_value();
}

} // namespace

std::optional<std::string> BackupSetStamp(std::string_view name) {
    for (std::string_view prefix : {"BKP", "PP"}) {
        if (!name.starts_with(prefix)) {
            continue;
        }
        for (std::string_view tail : {"Programi.ZIP", "Novosti.ZIP", "Podatki.ZIP"}) {
            if (StampAt(name, prefix.size(), tail)) {
                return std::string(name.substr(prefix.size(), 8));
            }
        }
    }
    if (name.starts_with("Bkp") && (StampAt(name, 3, ".txt") || StampAt(name, 3, ".txt.lock"))) {
        return std::string(name.substr(3, 8));
    }
    return std::nullopt;
}

std::vector<std::string> ExpiredBackupFiles(const std::vector<std::string>& names,
                                            const std::string& today, int keepDays) {
    const std::optional<int> todayNumber = DayNumber(today);
    // A zero or negative keepDays, or a today that is not a date, expires nothing.
    if (keepDays <= 0 || !todayNumber) {
        return {};
    }
    // Every stamp has eight digits, so string order is date order and max finds the newest; it
    // stays empty when no name has a stamp.
    std::string newest;
    for (const std::string& name : names) {
        if (const auto stamp = BackupSetStamp(name)) {
            newest = std::max(newest, *stamp);
        }
    }
    std::vector<std::string> expired;
    for (const std::string& name : names) {
        const auto stamp = BackupSetStamp(name);
        // Only files strictly older than keepDays go: with keepDays 7, a stamp 7 days before today
        // stays and one 8 days before goes. DayNumber cannot fail here, since BackupSetStamp
        // returns only checked stamps.
        if (stamp && *stamp != newest && *todayNumber - *DayNumber(*stamp) > keepDays) {
            expired.push_back(name);
        }
    }
    std::sort(expired.begin(), expired.end());
    return expired;
}

} // namespace obnovnik
