/*
 * Tests TMhZip across actions. It checks how setAction treats the no-op and unknown action codes.
 * It checks a round trip of files of chosen sizes through pack, test and unpack, compared with
 * Info-ZIP's unzip. It also checks the progress callback's operation, member names and percentages
 * for each action.
 */
#include "../temp_dir.h"
#include "zip/mhzip.h"
#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace obnovnik {
namespace {

using test::ReadFile;
using test::WriteFile;

// kZipActionNone resets even a leftover Status of 99 to kZipOk. The unknown code 5 is still
// reported by Action() but fails, as does packing with no FileSpec.
TEST(MhZip, ActionFourDoesNothingAndUnknownActionsFail) {
    TMhZip zip;
    zip.Status = 99;
    zip.setAction(kZipActionNone);
    EXPECT_EQ(zip.Status, kZipOk);
    EXPECT_EQ(zip.Action(), kZipActionNone);
    zip.setAction(5);
    EXPECT_EQ(zip.Status, kZipBadArguments);
    EXPECT_EQ(zip.Action(), 5);
    zip.setAction(kZipActionPack); // nothing named
    EXPECT_EQ(zip.Status, kZipBadArguments);
}

// Contents around the compressor's chunk size and of every kind.
TEST(MhZip, RoundTripsThroughInfoZip) {
    TempDir dir;
    // The fixed seed 7 makes the random content the same on every run.
    std::mt19937 rng(7);
    std::string random(2500000, '\0');
    for (char& c : random) {
        c = static_cast<char>(rng());
    }
    // The sizes cover 0, 1, exactly 1 MiB and 1 MiB plus one byte, along with incompressible
    // random data and a mix of random and repeated bytes.
    const std::map<std::string, std::string> files{
        {"empty", ""},
        {"one", "1"},
        {"chunk", std::string(1 << 20, 'c')},
        {"chunk-and-one", std::string((1 << 20) + 1, 'd')},
        {"random", random},
        {"mixed", random.substr(0, 40000) + std::string(3 << 20, 'm') + random},
    };
    for (const auto& [name, content] : files) {
        WriteFile(dir / ("src/" + name), content);
    }
    TMhZip zip;
    zip.ZipFile = dir / "a.zip";
    zip.FileSpec = (dir / "src") + "/*.*";
    zip.setAction(kZipActionPack);
    ASSERT_EQ(zip.Status, kZipOk) << zip.ErrorText;
    ASSERT_EQ(test::Run("unzip -tq '" + zip.ZipFile + "'"), 0);
    // Info-ZIP extracts into theirs and TMhZip into ours; both trees are compared with the
    // originals below.
    ASSERT_EQ(test::Run("unzip -q '" + zip.ZipFile + "' -d '" + (dir / "theirs") + "'"), 0);

    zip.FileSpec = "*.*";
    zip.setAction(kZipActionTest);
    ASSERT_EQ(zip.Status, kZipOk) << zip.ErrorText;
    zip.DestPath = dir / "ours";
    zip.CreateDirs = true;
    zip.setAction(kZipActionUnpack);
    ASSERT_EQ(zip.Status, kZipOk) << zip.ErrorText;
    for (const auto& [name, content] : files) {
        EXPECT_EQ(ReadFile(dir / ("theirs/" + name)), content) << name;
        EXPECT_EQ(ReadFile(dir / ("ours/" + name)), content) << name;
    }
}

struct ProgressEvent {
    int operation;
    std::string name;
    int percent;
};

TEST(MhZip, ProgressNamesEachMemberAndEndsAtHundred) {
    TempDir dir;
    WriteFile(dir / "src/big.bin", std::string(3 << 20, 'b'));
    WriteFile(dir / "src/small.txt", "small");
    TMhZip zip;
    std::vector<ProgressEvent> events;
    // Each call records operation, name and percent. The sender must be this object and the
    // archive name must be its ZipFile.
    zip.OnProgress = [&](TMhZip& sender, int& operation, int&, int& percent, int&,
                         std::string& zipFile, std::string& fileName) {
        EXPECT_EQ(&sender, &zip);
        EXPECT_EQ(zipFile, zip.ZipFile);
        events.push_back({operation, fileName, percent});
    };
    zip.ZipFile = dir / "a.zip";
    zip.DestPath = dir / "out";
    zip.CreateDirs = true;
    for (const int action : {kZipActionPack, kZipActionTest, kZipActionUnpack}) {
        SCOPED_TRACE(action);
        events.clear();
        // Pack selects files on disk; test and unpack select members, so "*.*" takes both.
        zip.FileSpec = action == kZipActionPack ? (dir / "src") + "/*.*" : "*.*";
        zip.setAction(action);
        ASSERT_EQ(zip.Status, kZipOk) << zip.ErrorText;

        std::map<std::string, std::vector<int>> percents;
        for (const auto& e : events) {
            EXPECT_EQ(e.operation, action);
            percents[e.name].push_back(e.percent);
        }
        // Every event must name one of exactly two members.
        ASSERT_EQ(percents.size(), 2u);
        for (const auto& [name, list] : percents) {
            EXPECT_EQ(list.front(), 0) << name;
            EXPECT_EQ(list.back(), 100) << name;
            // For each member, percent starts at 0, ends at 100 and never goes down.
            EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << name;
        }
        EXPECT_GT(percents["big.bin"].size(), 2u); // it moves in between too
    }
}

} // namespace
} // namespace obnovnik
