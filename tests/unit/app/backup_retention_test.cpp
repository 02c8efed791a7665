/*
 * Checks the backup-set name rules in three steps. BackupSetStamp decides which folder entries
 * belong to a dated set and yields their eight-digit stamp. ExpiredBackupFiles uses those stamps,
 * today's stamp and a day count to pick the files to delete. SpaceUsedBytes parses a size text.
 * Each test walks a table of cases and tags any failure with its input.
 */
#include "app/backup_retention.h"
#include "app/sqlfunkcije.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace obnovnik {
namespace {

using Names = std::vector<std::string>;

// A name counts only when its prefix starts the name and its stamp is exactly eight digits forming
// a real calendar date. Its ending must also be one of the set's exact endings, in their exact
// case. Anything added before or after, such as an extra suffix, drops it.
TEST(BackupRetention, OnlyTheFilesOfABackupSetHaveAStamp) {
    struct Case {
        const char* name;
        const char* stamp; // nullptr: not a file of a set
    };
    const Case cases[] = {
        {"BKP20261201Programi.ZIP", "20261201"},
        {"BKP20261201Novosti.ZIP", "20261201"},
        {"BKP20261201Podatki.ZIP", "20261201"},
        {"PP20261201Podatki.ZIP", "20261201"},
        {"Bkp20261201.txt", "20261201"},
        {"Bkp20261201.txt.lock", "20261201"},
        {"BkpVantor20261201101500.bak", nullptr}, // a server's file, not the set's
        {"BKP20261301Programi.ZIP", nullptr},     // no such month
        {"BKP20260230Podatki.ZIP", nullptr},      // no such day
        {"BKP2026120Programi.ZIP", nullptr},
        {"BKP20261201Programi.zip", nullptr},
        {"XBKP20261201Programi.ZIP", nullptr},
        {"BKP20261201Programi.ZIP.old", nullptr},
        {"Bkp20261201.txt~", nullptr},
        {"Obnovnik_20261201.log", nullptr},
    };
    for (const Case& c : cases) {
        // value_or only feeds the comparison, so a missing stamp shows as "none" in the failure
        // message.
        const auto stamp = BackupSetStamp(c.name);
        if (c.stamp == nullptr) {
            EXPECT_FALSE(stamp.has_value()) << c.name;
        } else {
            EXPECT_EQ(stamp.value_or("none"), c.stamp) << c.name;
        }
    }
}

// A set expires when its age in days is greater than keepDays. With keepDays 2, a set three days
// old goes with all its files, lock included; with keepDays 3 it stays. Nothing is deleted for
// sets newer than today, the newest set, non-set names, a day count of zero or below, or an
// unreadable today.
TEST(BackupRetention, SetsOlderThanTheDaysGoButNeverTheNewest) {
    const Names folder = {"BKP20261213Programi.ZIP",
                          "Bkp20261213.txt",
                          "BKP20261211Podatki.ZIP",
                          "Bkp20261211.txt",
                          "BKP20261210Podatki.ZIP",
                          "PP20261210Podatki.ZIP",
                          "Bkp20261210.txt",
                          "Bkp20261210.txt.lock",
                          "BKP20251231Novosti.ZIP",
                          "BkpVantor20251231101500.bak",
                          "opomba.txt"};
    struct Case {
        const char* today;
        int keepDays;
        Names expired;
    };
    // Each expected list is in byte order ("BKP" before "Bkp" before "PP"), the order in which the
    // result is compared.
    const Case cases[] = {
        {"20261213", 0, {}},
        {"20261213", -3, {}},
        {"20261213",
         2,
         {"BKP20251231Novosti.ZIP", "BKP20261210Podatki.ZIP", "Bkp20261210.txt",
          "Bkp20261210.txt.lock", "PP20261210Podatki.ZIP"}},
        {"20261213", 3, {"BKP20251231Novosti.ZIP"}},
        {"20261213", 400, {}},
        // Years later, the newest set is still kept.
        {"20301213",
         30,
         {"BKP20251231Novosti.ZIP", "BKP20261210Podatki.ZIP", "BKP20261211Podatki.ZIP",
          "Bkp20261210.txt", "Bkp20261210.txt.lock", "Bkp20261211.txt", "PP20261210Podatki.ZIP"}},
        // A clock set back: nothing from "the future" goes.
        {"20261201", 1, {"BKP20251231Novosti.ZIP"}},
        {"nonsense", 1, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExpiredBackupFiles(folder, c.today, c.keepDays), c.expired)
            << c.today << " " << c.keepDays;
    }
}

// Accepted text is optional leading blanks, a decimal count, one space and "KB", read as count
// times 1024. These give no value: another unit, a missing space, a sign, a fraction, trailing
// text, or a count too large for the result type.
TEST(BackupSpace, TheServersSizesAreReadAsTheyAreWritten) {
    EXPECT_EQ(SpaceUsedBytes("1234 KB"), 1234u * 1024);
    EXPECT_EQ(SpaceUsedBytes("  16 KB"), 16u * 1024);
    EXPECT_EQ(SpaceUsedBytes("0 KB"), 0u);
    for (const char* text :
         {"", " KB", "12 MB", "12KB", "-5 KB", "1.5 KB", "12 KB x", "99999999999999999999 KB"}) {
        EXPECT_FALSE(SpaceUsedBytes(text).has_value()) << text;
    }
}

} // namespace
} // namespace obnovnik
