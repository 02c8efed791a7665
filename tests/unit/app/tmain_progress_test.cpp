/*
 * Tests how TMain turns progress events from its zip control MhZip and its FTP control agFTP into
 * status-line text, and how often that text is repainted. Painted hooks OnRepaint and records each
 * painted caption, so the tests see actual repaints rather than caption changes. A burst of
 * transfer events repaints at a bounded rate, while the transfer's last text and any status set
 * directly by a step are painted at once.
 */
#include "tmain_harness.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace obnovnik {
namespace {

using testing::TMainHarness;

// The status line's text at each repaint.
class Painted {
public:
    // The hook holds references to both main and this object, so both must outlive any repaint.
    explicit Painted(TMain& main) {
        main.OnRepaint = [this, &main] { texts.push_back(main.lStatus.Caption()); };
    }
    std::vector<std::string> texts;
};

// Calls the zip control's progress handler directly. msgType and method stay fixed; the cases vary
// only the operation, file name and percent.
void ZipProgress(TMain& main, int operation, std::string fileName, int percent) {
    int msgType = 0, method = 8;
    std::string zipFile = "/tmp/a.zip";
    main.MhZip.OnProgress(main.MhZip, operation, msgType, percent, method, zipFile, fileName);
}

TEST(TMainProgress, TheZipControlsProgressShowsItsOperationsText) {
    TMainHarness harness;
    TMain main;
    // Operations 2, 6 and 7 have their own words. Operation 5, which has none, shows its number
    // instead.
    const std::pair<int, const char*> cases[] = {
        {2, "Pak.datoteke: Vantor.exe, 7%."},
        {6, "Odpak.datoteke: Vantor.exe, 7%."},
        {7, "Preverja.datoteke: Vantor.exe, 7%."},
        {5, "Datoteka(Op.5): Vantor.exe, 7%."},
    };
    for (const auto& [operation, text] : cases) {
        ZipProgress(main, operation, "Vantor.exe", 7);
        EXPECT_EQ(main.lStatus.Caption(), text);
    }
}

TEST(TMainProgress, TheZipControlsQuestionsAreAnsweredWithOne) {
    TMainHarness harness;
    TMain main;
    int operation = 6, msgType = 1, diskNum = 0, reply = 0;
    std::string zipFile = "/tmp/a.zip", fileName = "Vantor.exe";
    // The prompt handler must be set, and it answers 1 here.
    ASSERT_TRUE(main.MhZip.OnPrompt);
    main.MhZip.OnPrompt(main.MhZip, operation, msgType, diskNum, zipFile, fileName, reply);
    EXPECT_EQ(reply, 1);
}

TEST(TMainProgress, ATransferShowsItsKilobytes) {
    TMainHarness harness;
    TMain main;
    main.agFTP.OnTransferStart(main.agFTP);
    // 1264128 bytes / 1024 = 1234.5 Kb, shown with one decimal.
    main.agFTP.OnTransferProgress(main.agFTP, -1, 1264128);
    // The separators are the environment's; the rate is 0 within the first half second.
    const QLocale locale = QLocale::system();
    EXPECT_EQ(main.lStatus.Caption(),
              "Prenos podatkov: " + locale.toString(1234.5, 'f', 1).toStdString() + " Kb (" +
                  locale.toString(0.0, 'f', 1).toStdString() + " Kb/s)");
}

// Every received block fires an event; the window repaints a few tens of times a second at most,
// and the transfer's last text is painted when it ends.
TEST(TMainProgress, ABurstOfEventsRepaintsAtABoundedRateAndPaintsTheLastText) {
    TMainHarness harness;
    TMain main;
    Painted painted(main);
    const auto begin = std::chrono::steady_clock::now();
    main.agFTP.OnTransferStart(main.agFTP);
    for (int block = 1; block <= 10000; ++block) {
        main.agFTP.OnTransferProgress(main.agFTP, -1, block * 1024);
    }
    main.agFTP.OnTransferEnd(main.agFTP);
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    // The bound is one repaint per 50 ms of elapsed time plus two, so it grows with time and not
    // with the 10000 events.
    const auto bound = static_cast<size_t>(elapsed / std::chrono::milliseconds(50)) + 2;
    EXPECT_LE(painted.texts.size(), bound);
    ASSERT_FALSE(painted.texts.empty());
    EXPECT_EQ(painted.texts.back(), main.lStatus.Caption());
    // 10000 blocks of 1024 bytes end at 10000.0 Kb.
    EXPECT_NE(main.lStatus.Caption().find(
                  QLocale::system().toString(10000.0, 'f', 1).toStdString() + " Kb"),
              std::string::npos)
        << main.lStatus.Caption();
}

TEST(TMainProgress, AStatusSetByAStepPaintsAtOnceEvenDuringABurst) {
    TMainHarness harness;
    TMain main;
    Painted painted(main);
    ZipProgress(main, 2, "a", 1);
    ZipProgress(main, 2, "a", 2);
    // A status set by a step paints at once, even right after the throttled zip progress.
    main.Status("Konec");
    ASSERT_FALSE(painted.texts.empty());
    EXPECT_EQ(painted.texts.back(), "Konec");
    // Nothing is left pending after it.
    const size_t paints = painted.texts.size();
    main.FlushStatus();
    EXPECT_EQ(painted.texts.size(), paints);
}

} // namespace
} // namespace obnovnik
