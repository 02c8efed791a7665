/*
 * Tests the texts shown while data moves and the throttle that limits repaints. The text builders
 * take a QLocale for digit grouping and the decimal separator. They count sizes in Kb of 1024
 * bytes with one rounded decimal. The throttle decides from given time points when a change may be
 * painted.
 */
#include "app/progress_text.h"
#include "app/repaint_throttle.h"

#include <gtest/gtest.h>

#include <string>

namespace obnovnik {
namespace {

using std::chrono::milliseconds;

TEST(TransferProgressText, KilobytesAndRateInTheLocaleSeparators) {
    struct Case {
        const char* locale;
        int64_t bytes;
        milliseconds elapsed;
        const char* text;
    };
    // Example: 1264128 bytes / 1024 = 1234.5 Kb. At 1500 ms the seconds round to 2, giving 617.25,
    // shown as 617,3. At 499 ms they round to 0 and the rate shows as zero.
    const Case cases[] = {
        {"sl_SI", 0, milliseconds(0), "Prenos podatkov: 0,0 Kb (0,0 Kb/s)"},
        // 1234.5 Kb: thousands and decimals in the user's separators.
        {"sl_SI", 1264128, milliseconds(1000), "Prenos podatkov: 1.234,5 Kb (1.234,5 Kb/s)"},
        {"en_US", 1264128, milliseconds(1000), "Prenos podatkov: 1,234.5 Kb (1,234.5 Kb/s)"},
        // Under half a second there is no whole second to divide by.
        {"sl_SI", 1264128, milliseconds(499), "Prenos podatkov: 1.234,5 Kb (0,0 Kb/s)"},
        // The elapsed time counts in whole seconds, rounded.
        {"sl_SI", 1264128, milliseconds(500), "Prenos podatkov: 1.234,5 Kb (1.234,5 Kb/s)"},
        {"sl_SI", 1264128, milliseconds(1499), "Prenos podatkov: 1.234,5 Kb (1.234,5 Kb/s)"},
        {"sl_SI", 1264128, milliseconds(1500), "Prenos podatkov: 1.234,5 Kb (617,3 Kb/s)"},
        // One decimal, rounded: 1 byte is 0.0009765625 Kb.
        {"sl_SI", 1, milliseconds(0), "Prenos podatkov: 0,0 Kb (0,0 Kb/s)"},
        {"sl_SI", 103, milliseconds(0), "Prenos podatkov: 0,1 Kb (0,0 Kb/s)"},
        // The largest count the event carries.
        {"sl_SI", 2147483647, milliseconds(60000),
         "Prenos podatkov: 2.097.152,0 Kb (34.952,5 Kb/s)"},
    };
    // For the largest case, 2147483647 bytes is 2097151.999 Kb, shown as 2.097.152,0; over 60 s
    // that gives 34952.53, shown as 34.952,5.
    for (const Case& c : cases) {
        EXPECT_EQ(TransferProgressText(QLocale(QString::fromLatin1(c.locale)), c.bytes, c.elapsed),
                  c.text)
            << c.locale << " " << c.bytes << " " << c.elapsed.count();
    }
}

// The same Kb figure, preceded by a whole percentage and ended with a period.
TEST(MailProgressText, ShareAndKilobytesInTheLocaleSeparators) {
    const QLocale sl(QStringLiteral("sl_SI"));
    EXPECT_EQ(MailProgressText(sl, 0, 0), "Prenos podatkov: 0%, 0,0 Kb.");
    EXPECT_EQ(MailProgressText(sl, 57, 1264128), "Prenos podatkov: 57%, 1.234,5 Kb.");
    EXPECT_EQ(MailProgressText(QLocale(QStringLiteral("en_US")), 100, 2147483647),
              "Prenos podatkov: 100%, 2,097,152.0 Kb.");
}

// Operations 2, 6 and 7 have their own wording. Any other number, negative included, falls back to
// a generic text showing that number.
TEST(ZipProgressText, ATextPerOperation) {
    struct Case {
        int operation;
        const char* text;
    };
    const Case cases[] = {
        {2, "Pak.datoteke: Vantor.exe, 42%."},      {6, "Odpak.datoteke: Vantor.exe, 42%."},
        {7, "Preverja.datoteke: Vantor.exe, 42%."}, {4, "Datoteka(Op.4): Vantor.exe, 42%."},
        {-1, "Datoteka(Op.-1): Vantor.exe, 42%."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZipProgressText(c.operation, "Vantor.exe", 42), c.text) << c.operation;
    }
}

// Changed allows a paint when nothing has been painted yet, or when at least the interval has
// passed since the last Painted. Otherwise it returns false and leaves the change pending until
// the next paint. At exactly 50 ms after t0, one full interval, painting is allowed again.
TEST(RepaintThrottle, PaintsAtMostOncePerIntervalAndKeepsTheRestPending) {
    using Clock = TRepaintThrottle::Clock;
    TRepaintThrottle throttle(milliseconds(50));
    const Clock::time_point t0 = Clock::now();
    EXPECT_TRUE(throttle.Changed(t0)); // the first change paints
    throttle.Painted(t0);
    EXPECT_FALSE(throttle.Pending());
    EXPECT_FALSE(throttle.Changed(t0 + milliseconds(1)));
    EXPECT_FALSE(throttle.Changed(t0 + milliseconds(49)));
    EXPECT_TRUE(throttle.Pending());
    EXPECT_TRUE(throttle.Changed(t0 + milliseconds(50)));
    throttle.Painted(t0 + milliseconds(50));
    EXPECT_FALSE(throttle.Pending());
}

} // namespace
} // namespace obnovnik
