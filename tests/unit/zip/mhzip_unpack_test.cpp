/*
 * Tests TMhZip's test and unpack actions on archives built byte by byte with CraftZip, so CRCs,
 * declared sizes, names, systems and attributes can be set to wrong or hostile values. The Unpack
 * fixture writes the crafted archive to in.zip and makes dest. Do points the object at the
 * archive, spec and dest, runs one action and returns its Status. Parameterised suites cover
 * missing and damaged archives, members around kWholeMemberLimit, names and links leading outside
 * dest, expansion limits, file modes, overwriting, folder layout and member selection. Failures
 * are expected to leave dest as it was.
 */
#include "../temp_dir.h"
#include "zip/mhzip.h"
#include "zip/zip_whole_member.h"
#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace obnovnik {
namespace {

using test::CraftedMember;
using test::CraftZip;
using test::ListTree;
using test::ReadFile;
using test::WriteFile;

using Names = std::vector<std::string>;

class Unpack : public ::testing::Test {
protected:
    void Craft(const std::vector<CraftedMember>& members) { WriteFile(archive, CraftZip(members)); }

    // dest is read at each call, so a test may change dest before calling Do.
    int Do(int action, const std::string& fileSpec = "*.*") {
        zip.ZipFile = archive;
        zip.FileSpec = fileSpec;
        zip.DestPath = dest;
        zip.setAction(action);
        return zip.Status;
    }

    // Lists the tree under dest, including folders, as the expected Names values show.
    Names Unpacked() const { return ListTree(dest); }

    TempDir dir;
    std::string archive = dir / "in.zip";
    std::string dest = dir / "dest";
    TMhZip zip;

    // Always overwriting and creating folders are the defaults here; tests that check those
    // settings override them.
    void SetUp() override {
        std::filesystem::create_directory(dest);
        zip.Overwrite = kZipOverwriteAlways;
        zip.CreateDirs = true;
    }
};

// --- archives that are missing or damaged ---

enum class Breakage { Missing, NotAZip, Truncated, BadCrc, BadData };

struct BrokenCase {
    Breakage breakage;
    int action;
    int status;
};

class BrokenArchive : public Unpack, public ::testing::WithParamInterface<BrokenCase> {};

// Each breakage runs under both test and unpack. A missing archive gives kZipNotFound and every
// other breakage gives kZipDamaged; in each case ErrorText is non-empty and dest stays empty.
TEST_P(BrokenArchive, FailsWithItsStatusAndWritesNothing) {
    // a.txt is deflated (third field true) and b.txt is given without that flag.
    const std::string good =
        CraftZip({{"a.txt", std::string(50000, 'a'), true}, {"b.txt", "bbbb"}});
    switch (GetParam().breakage) {
    case Breakage::Missing:
        break;
    case Breakage::NotAZip:
        WriteFile(archive, "plain text");
        break;
    case Breakage::Truncated:
        // Half the bytes cuts off the end of the archive, where the central directory lies.
        WriteFile(archive, good.substr(0, good.size() / 2));
        break;
    case Breakage::BadCrc: {
        CraftedMember bad{"a.txt", std::string(50000, 'a'), true};
        // The data is correct and only the stored CRC is wrong, so just the checksum check can
        // catch it.
        bad.crc = 0x12345678;
        Craft({bad, {"b.txt", "bbbb"}});
        break;
    }
    case Breakage::BadData: {
        std::string broken = good;
        broken[40] ^= 0x55; // inside a.txt's deflated data
        WriteFile(archive, broken);
        break;
    }
    }
    EXPECT_EQ(Do(GetParam().action), GetParam().status) << zip.ErrorText;
    EXPECT_FALSE(zip.ErrorText.empty());
    EXPECT_EQ(Unpacked(), Names{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenArchive,
    ::testing::Values(BrokenCase{Breakage::Missing, kZipActionTest, kZipNotFound},
                      BrokenCase{Breakage::Missing, kZipActionUnpack, kZipNotFound},
                      BrokenCase{Breakage::NotAZip, kZipActionTest, kZipDamaged},
                      BrokenCase{Breakage::NotAZip, kZipActionUnpack, kZipDamaged},
                      BrokenCase{Breakage::Truncated, kZipActionTest, kZipDamaged},
                      BrokenCase{Breakage::Truncated, kZipActionUnpack, kZipDamaged},
                      BrokenCase{Breakage::BadCrc, kZipActionTest, kZipDamaged},
                      BrokenCase{Breakage::BadCrc, kZipActionUnpack, kZipDamaged},
                      BrokenCase{Breakage::BadData, kZipActionTest, kZipDamaged},
                      BrokenCase{Breakage::BadData, kZipActionUnpack, kZipDamaged}));

// Even with overwrite always, a member found damaged must not replace the existing file.
TEST_F(Unpack, DamagedMemberLeavesTheExistingFileAsItWas) {
    WriteFile(dest + "/a.txt", "precious");
    CraftedMember bad{"a.txt", std::string(400000, 'n'), true};
    bad.crc = 1;
    Craft({bad});
    EXPECT_EQ(Do(kZipActionUnpack), kZipDamaged);
    EXPECT_EQ(ReadFile(dest + "/a.txt"), "precious");
    EXPECT_EQ(Unpacked(), Names{"a.txt"}); // no temporary file left behind
}

// Small members are inflated at once and large ones streamed: either way finds the damage.
enum class Damage { None, BadCrc, BadData, HeaderSaysShorter, HeaderSaysLonger };

struct SizeCase {
    const char* title;
    size_t size;
    Damage damage;
    int status;
};

class ReadEitherWay : public Unpack, public ::testing::WithParamInterface<SizeCase> {};

// The same content and damage must give the same status for test and unpack, whether the member is
// below, at or above kWholeMemberLimit.
TEST_P(ReadEitherWay, FindsTheDamageOrUnpacksTheMemberWhole) {
    // Half random, half text: about half the size deflated, and quick to deflate.
    static const std::string unit = [] {
        std::string text;
        uint32_t x = 1;
        while (text.size() < (1 << 20)) {
            for (int i = 0; i < 32768; ++i) {
                // A linear congruential step; its top byte becomes the next content byte.
                x = x * 1103515245u + 12345u;
                text += static_cast<char>(x >> 24);
            }
            // After each 32768 random bytes, the text line is repeated until the length is a
            // multiple of 65536. The outer loop stops once the unit reaches at least 1 MiB.
            while (text.size() % 65536 != 0) {
                text += "Napaka datoteke OK\r\n";
            }
        }
        return text;
    }();
    std::string data;
    while (data.size() < GetParam().size) {
        data += unit;
    }
    // The unit is repeated and then cut to exactly the wanted size.
    data.resize(GetParam().size);
    CraftedMember member{"a.bin", data, true};
    switch (GetParam().damage) {
    case Damage::None:
    case Damage::BadData:
        break;
    case Damage::BadCrc:
        member.crc = 0x12345678;
        break;
    case Damage::HeaderSaysShorter:
        // The declared size is one byte less than the real data, so the member is longer than its
        // header says.
        member.declaredSize = data.size() - 1;
        break;
    case Damage::HeaderSaysLonger:
        member.declaredSize = data.size() + 1;
        break;
    }
    std::string archiveData = CraftZip({member});
    if (GetParam().damage == Damage::BadData) {
        archiveData[60] ^= 0x55; // inside the deflated data
    }
    WriteFile(archive, archiveData);
    EXPECT_EQ(Do(kZipActionTest), GetParam().status) << zip.ErrorText;
    EXPECT_EQ(Do(kZipActionUnpack), GetParam().status) << zip.ErrorText;
    if (GetParam().status == kZipOk) {
        EXPECT_EQ(ReadFile(dest + "/a.bin"), data);
    } else {
        EXPECT_EQ(Unpacked(), Names{});
    }
}

constexpr size_t kSmall = 300000;
// Over the limit also when the header says one byte less.
constexpr size_t kLarge = kWholeMemberLimit + 2;

// AtTheLimit must still unpack whole, so reading a member of exactly kWholeMemberLimit bytes
// works.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadEitherWay,
    ::testing::Values(
        SizeCase{"SmallSound", kSmall, Damage::None, kZipOk},
        SizeCase{"LargeSound", kLarge, Damage::None, kZipOk},
        SizeCase{"AtTheLimit", kWholeMemberLimit, Damage::None, kZipOk},
        SizeCase{"SmallBadCrc", kSmall, Damage::BadCrc, kZipDamaged},
        SizeCase{"LargeBadCrc", kLarge, Damage::BadCrc, kZipDamaged},
        SizeCase{"SmallBadData", kSmall, Damage::BadData, kZipDamaged},
        SizeCase{"LargeBadData", kLarge, Damage::BadData, kZipDamaged},
        SizeCase{"SmallLongerThanSaid", kSmall, Damage::HeaderSaysShorter, kZipDamaged},
        SizeCase{"LargeLongerThanSaid", kLarge, Damage::HeaderSaysShorter, kZipDamaged},
        SizeCase{"SmallShorterThanSaid", kSmall, Damage::HeaderSaysLonger, kZipDamaged},
        SizeCase{"LargeShorterThanSaid", kLarge, Damage::HeaderSaysLonger, kZipDamaged}),
    test::Title<SizeCase>);

// --- members that would write outside the destination ---

class UnsafeMember : public Unpack, public ::testing::WithParamInterface<const char*> {};

// Each bad member must fail the whole unpack with kZipUnsafeMember before even ok.txt is written,
// both with and without CreateDirs. The whole temporary folder is compared, so nothing may land
// outside dest either.
TEST_P(UnsafeMember, FailsTheActionBeforeAnythingIsWritten) {
    CraftedMember bad{GetParam(), "gotcha"};
    if (std::string(GetParam()) == "link") {
        // 0120777 << 16 puts a Unix symlink mode into the external attributes, and the member's
        // data is the link target, a path outside dest.
        bad.externalAttributes = 0120777u << 16;
        bad.data = dir / "target";
    }
    if (std::string(GetParam()) == "ABSOLUTE") {
        // The ABSOLUTE case stands for an absolute path into the temporary folder, built here at
        // run time.
        bad.name = dir / "outside.txt";
    }
    Craft({{"ok.txt", "fine"}, bad});
    const Names around = ListTree(dir.path().string());
    for (const bool createDirs : {true, false}) {
        zip.CreateDirs = createDirs;
        EXPECT_EQ(Do(kZipActionUnpack), kZipUnsafeMember) << zip.ErrorText;
        EXPECT_EQ(ListTree(dir.path().string()), around);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeMember,
                         ::testing::Values("../x.txt", "sub/../../x.txt", "a\\..\\..\\x.txt", "..",
                                           "ABSOLUTE", "\\x.txt", "C:/x.txt", "link"));

// --- zip bombs and space ---

struct ExpansionCase {
    const char* title;
    bool untrusted;
    std::optional<uint64_t> declaredSize;
    int status;
};

class Expansion : public Unpack, public ::testing::WithParamInterface<ExpansionCase> {};

// With Untrusted set, an 8 MiB member of zeros fails with kZipTooLarge; without it, the member
// unpacks. A declared size of 1000 that contradicts the data gives kZipDamaged either way. A
// declared 2^50 bytes gives kZipDiskFull.
TEST_P(Expansion, LimitsOnlyWhatComesFromOutside) {
    const std::string zeros(8 << 20, '\0'); // deflates about 1028 times
    CraftedMember bomb{"bomb.bin", zeros, true};
    bomb.declaredSize = GetParam().declaredSize;
    Craft({bomb});
    zip.Untrusted = GetParam().untrusted;
    EXPECT_EQ(Do(kZipActionUnpack), GetParam().status) << zip.ErrorText;
    if (GetParam().status == kZipOk) {
        EXPECT_EQ(ReadFile(dest + "/bomb.bin"), zeros);
    } else {
        EXPECT_EQ(Unpacked(), Names{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Expansion,
    ::testing::Values(ExpansionCase{"UntrustedBomb", true, std::nullopt, kZipTooLarge},
                      ExpansionCase{"OwnBackupExpandsFreely", false, std::nullopt, kZipOk},
                      ExpansionCase{"UntrustedHeaderLies", true, 1000, kZipDamaged},
                      ExpansionCase{"TrustedHeaderLies", false, 1000, kZipDamaged},
                      ExpansionCase{"MoreThanTheDiskHolds", false, uint64_t{1} << 50,
                                    kZipDiskFull}),
    test::Title<ExpansionCase>);

// --- modes ---

struct ModeCase {
    const char* title;
    uint8_t system;
    uint32_t attributes;
    const char* content;
    mode_t mode;
};

class Modes : public Unpack, public ::testing::WithParamInterface<ModeCase> {};

// With system 3 the upper 16 attribute bits are a Unix mode, which is kept minus the setuid bit
// (0104755 becomes 0755), even for ELF content stored as 0600. With no stored mode, the content
// decides: an ELF header or "#!" gives 0755, and anything else gives 0644.
TEST_P(Modes, KeepsTheStoredModeElseRecognisesPrograms) {
    const ModeCase& c = GetParam();
    CraftedMember m{"file", c.content};
    m.system = c.system;
    m.externalAttributes = c.attributes;
    Craft({m});
    ASSERT_EQ(Do(kZipActionUnpack), kZipOk) << zip.ErrorText;
    EXPECT_EQ(test::ModeOf(dest + "/file"), c.mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, Modes,
                         ::testing::Values(ModeCase{"UnixMode", 3, 0100750u << 16, "data", 0750},
                                           ModeCase{"UnixPrivate", 3, 0100600u << 16,
                                                    "\x7f"
                                                    "ELF",
                                                    0600},
                                           ModeCase{"SetuidDropped", 3, 0104755u << 16, "x", 0755},
                                           ModeCase{"ElfWithoutMode", 0, 0x20,
                                                    "\x7f"
                                                    "ELF\x02\x01",
                                                    0755},
                                           ModeCase{"ScriptWithoutMode", 0, 0x20, "#!/bin/sh\n",
                                                    0755},
                                           ModeCase{"DataWithoutMode", 0, 0x20, "plain", 0644},
                                           ModeCase{"UnixWithoutBits", 3, 0, "#!", 0755}),
                         test::Title<ModeCase>);

// --- existing files ---

struct OverwriteCase {
    const char* title;
    int overwrite;
    int reply;
    const char* content;
};

class Overwrite : public Unpack, public ::testing::WithParamInterface<OverwriteCase> {};

// The existing A.TXT matches member a.txt regardless of letter case, so the file keeps its
// upper-case name. The callback is asked only in prompt mode and gets the existing file's full
// path; reply 1 replaces the file and 0 keeps it.
TEST_P(Overwrite, ReplacesTheFileOfTheSameNameInAnyCase) {
    WriteFile(dest + "/A.TXT", "old");
    Craft({{"a.txt", "new"}});
    zip.Overwrite = GetParam().overwrite;
    std::vector<std::string> asked;
    zip.OnPrompt = [&](TMhZip&, int& operation, int& msgType, int&, std::string&,
                       std::string& fileName, int& reply) {
        EXPECT_EQ(operation, kZipActionUnpack);
        EXPECT_EQ(msgType, kZipPromptOverwrite);
        asked.push_back(fileName);
        reply = GetParam().reply;
    };
    ASSERT_EQ(Do(kZipActionUnpack), kZipOk) << zip.ErrorText;
    EXPECT_EQ(Unpacked(), Names{"A.TXT"});
    EXPECT_EQ(ReadFile(dest + "/A.TXT"), GetParam().content);
    EXPECT_EQ(asked,
              GetParam().overwrite == kZipOverwritePrompt ? Names{dest + "/A.TXT"} : Names{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Overwrite,
    ::testing::Values(OverwriteCase{"Always", kZipOverwriteAlways, 0, "new"},
                      OverwriteCase{"Never", kZipOverwriteNever, 0, "old"},
                      OverwriteCase{"PromptYes", kZipOverwritePrompt, 1, "new"},
                      OverwriteCase{"PromptNo", kZipOverwritePrompt, 0, "old"}),
    test::Title<OverwriteCase>);

// --- folders and selection ---

struct LayoutCase {
    const char* title;
    bool createDirs;
    bool existingLowerCase;
    Names tree;
};

class Layout : public Unpack, public ::testing::WithParamInterface<LayoutCase> {};

// Sub/ is a folder entry and "./y.txt" unpacks as y.txt. With CreateDirs, an existing lower-case
// sub is reused instead of making Sub. Without CreateDirs, members go straight into dest under
// their bare names.
TEST_P(Layout, FoldersFollowCreateDirs) {
    if (GetParam().existingLowerCase) {
        std::filesystem::create_directory(dest + "/sub");
    }
    Craft({{"Sub/", ""}, {"Sub/x.txt", "x"}, {"./y.txt", "y"}});
    zip.CreateDirs = GetParam().createDirs;
    ASSERT_EQ(Do(kZipActionUnpack), kZipOk) << zip.ErrorText;
    EXPECT_EQ(Unpacked(), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Layout,
    ::testing::Values(LayoutCase{"CreateDirs", true, false, {"Sub", "Sub/x.txt", "y.txt"}},
                      LayoutCase{
                          "ExistingFolderInOtherCase", true, true, {"sub", "sub/x.txt", "y.txt"}},
                      LayoutCase{"BareNames", false, false, {"x.txt", "y.txt"}}),
    test::Title<LayoutCase>);

// dest now lies two levels under a missing folder. Without CreateDirs the unpack fails with
// kZipCannotWrite; with it the folders are made.
TEST_F(Unpack, CreatesTheDestinationOnlyWithCreateDirs) {
    Craft({{"a.txt", "a"}});
    dest = dir / "new/deeper";
    zip.CreateDirs = false;
    EXPECT_EQ(Do(kZipActionUnpack), kZipCannotWrite);
    zip.CreateDirs = true;
    ASSERT_EQ(Do(kZipActionUnpack), kZipOk) << zip.ErrorText;
    EXPECT_EQ(ReadFile(dest + "/a.txt"), "a");
}

struct SelectionCase {
    const char* title;
    std::string fileSpec;
    std::string excludeSpec;
    int status;
    Names unpacked;
};

class Selection : public Unpack, public ::testing::WithParamInterface<SelectionCase> {};

// Specs match bare member names regardless of letter case and folder. CreateDirs is off, so
// lib/Lib.dll lands as Lib.dll. A named member that is absent gives kZipNoMatch, while a wildcard
// matching nothing succeeds.
TEST_P(Selection, PatternsMatchBareNames) {
    Craft({{"Obnovnik.exe", "o"}, {"Bazovnik.EXE", "b"}, {"lib/Lib.dll", "l"}, {"readme", "r"}});
    zip.CreateDirs = false;
    zip.ExcludeSpec = GetParam().excludeSpec;
    EXPECT_EQ(Do(kZipActionUnpack, GetParam().fileSpec), GetParam().status) << zip.ErrorText;
    EXPECT_EQ(Unpacked(), GetParam().unpacked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(
        SelectionCase{"AllButTheRunningProgram",
                      "*.*",
                      "obnovnik.EXE",
                      kZipOk,
                      {"Bazovnik.EXE", "Lib.dll", "readme"}},
        SelectionCase{"Programs", "*.exe", "", kZipOk, {"Bazovnik.EXE", "Obnovnik.exe"}},
        SelectionCase{"NamedMemberInAnyFolderAndCase", "LIB.DLL", "", kZipOk, {"Lib.dll"}},
        SelectionCase{"NamedMemberMissing", "BkpBaza.bak", "", kZipNoMatch, {}},
        SelectionCase{"WildcardMatchingNothing", "*.bak", "", kZipOk, {}}),
    test::Title<SelectionCase>);

TEST_F(Unpack, ReadsWhatInfoZipPacks) {
    WriteFile(dir / "src/run.sh", "#!/bin/sh\necho hi\n", 0750);
    WriteFile(dir / "src/sub/data.bin", std::string(300000, 'd') + "end", 0600);
    // Packing "." from inside src gives members with relative paths and stored Unix modes, which
    // must survive as 0750 and 0600.
    ASSERT_EQ(test::Run("cd '" + (dir / "src") + "' && zip -qr '" + archive + "' ."), 0);
    ASSERT_EQ(Do(kZipActionTest), kZipOk) << zip.ErrorText;
    ASSERT_EQ(Do(kZipActionUnpack), kZipOk) << zip.ErrorText;
    EXPECT_EQ(Unpacked(), (Names{"run.sh", "sub", "sub/data.bin"}));
    EXPECT_EQ(ReadFile(dest + "/sub/data.bin"), std::string(300000, 'd') + "end");
    EXPECT_EQ(test::ModeOf(dest + "/run.sh"), 0750u);
    EXPECT_EQ(test::ModeOf(dest + "/sub/data.bin"), 0600u);
}

} // namespace
} // namespace obnovnik
