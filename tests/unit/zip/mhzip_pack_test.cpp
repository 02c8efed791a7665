/*
 * Tests TMhZip's pack action. Each test sets the fixture's archive and packing settings through
 * DoPack, runs the action, and then checks the Status it leaves. It checks the archive through
 * Python's zipfile listing, Info-ZIP's unzip run from the shell, or a byte-for-byte comparison
 * with an earlier copy. The pattern cases check which files a file spec, an exclude spec,
 * recursion and stored paths select. The other tests cover empty selections, a member replaced by
 * a name differing only in case, stored Unix modes and damaged archives. They also cover failures
 * partway through, such as a file vanishing or shrinking or a compression thread being refused,
 * where the old archive must stay unchanged and no stray files may remain.
 */
#include "../temp_dir.h"
#include "zip/mhzip.h"
#include "zip/zip_deflate_pool.h"
#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace obnovnik {
namespace {

using test::PythonNames;
using test::ReadFile;
using test::WriteFile;

// Each test gets a fresh temporary folder and one TMhZip packing into Arhiv.ZIP there. DoPack
// overwrites only the five fields it sets, so callbacks or other fields a test sets stay in force
// across several DoPack calls.
class Pack : public ::testing::Test {
protected:
    // Packs into the fixture's archive with the given settings; returns Status.
    int DoPack(const std::string& fileSpec, const std::string& excludeSpec = "",
               bool recurse = false, int storePaths = 0) {
        zip.ZipFile = archive;
        zip.FileSpec = fileSpec;
        zip.ExcludeSpec = excludeSpec;
        zip.Recurse = recurse;
        zip.StorePaths = storePaths;
        // Status is read as soon as setAction returns, so the tests rely on the action having
        // finished by then.
        zip.setAction(kZipActionPack);
        return zip.Status;
    }

    TempDir dir;
    // The member is declared after dir, so dir is already constructed when its path is used here.
    std::string archive = dir / "Arhiv.ZIP";
    TMhZip zip;
};

// One pattern scenario: the files to create under the temporary folder, the pack settings, and the
// expected member names joined by newlines.
struct PatternCase {
    const char* title;
    std::vector<const char*> files;
    std::string fileSpec; // "@" stands for the fixture's folder
    std::string excludeSpec;
    bool recurse;
    int storePaths;
    const char* members; // as Python lists them
};

class PackPatterns : public Pack, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PackPatterns, SelectsTheFilesWindowsWould) {
    const PatternCase& c = GetParam();
    for (const char* file : c.files) {
        WriteFile(dir / file, std::string("content of ") + file);
    }
    const auto at = [&](std::string layout) {
        for (size_t i; (i = layout.find('@')) != std::string::npos;) {
            layout.replace(i, 1, dir.path().string());
        }
        return layout;
    };
    // ErrorText is shown only when the status differs, to tell why the pack failed.
    ASSERT_EQ(DoPack(at(c.fileSpec), at(c.excludeSpec), c.recurse, c.storePaths), kZipOk)
        << zip.ErrorText;
    EXPECT_EQ(PythonNames(archive), c.members);
    // unzip -tq must accept the result as well, so the archive is checked by a second reader.
    EXPECT_EQ(test::Run("unzip -tq '" + archive + "'"), 0);
}

// In LetterCaseIgnored, "*.exe" takes A.EXE and b.exe but not c.dll. ExcludeMatchesBareNames shows
// that the exclude's folder is ignored and both Obnovnik_1.LOG and b.log are dropped. In
// RecurseWithoutPaths, sub/b.txt is stored as b.txt.
INSTANTIATE_TEST_SUITE_P(Cases, PackPatterns,
                         ::testing::Values(PatternCase{"LetterCaseIgnored",
                                                       {"p/A.EXE", "p/b.exe", "p/c.dll"},
                                                       "@/p/*.exe",
                                                       "",
                                                       false,
                                                       0,
                                                       "A.EXE\nb.exe"},
                                           PatternCase{"StarDotStarTakesNamesWithoutDot",
                                                       {"p/README", "p/x.txt"},
                                                       "@/p/*.*",
                                                       "",
                                                       false,
                                                       0,
                                                       "README\nx.txt"},
                                           PatternCase{"ExcludeMatchesBareNamesWhateverItsFolder",
                                                       {"p/a.txt", "p/Obnovnik_1.LOG", "p/b.log"},
                                                       "@/p/*.*",
                                                       "\"/other/folder/*.log\"",
                                                       false,
                                                       0,
                                                       "a.txt"},
                                           PatternCase{"SeveralQuotedPatterns",
                                                       {"p/a.exe", "p/b.DLL", "p/c.txt"},
                                                       "\"@/p/*.exe\" \"@/p/*.dll\"",
                                                       "",
                                                       false,
                                                       0,
                                                       "a.exe\nb.DLL"},
                                           PatternCase{"FolderPartSelectsThatFolderOnly",
                                                       {"p/a.txt", "p/sub/b.txt", "q/c.txt"},
                                                       "@/p/*.*",
                                                       "",
                                                       false,
                                                       0,
                                                       "a.txt"},
                                           PatternCase{"RecurseWithPaths",
                                                       {"p/a.txt", "p/sub/b.txt"},
                                                       "@/p/*.txt",
                                                       "",
                                                       true,
                                                       1,
                                                       "a.txt\nsub/b.txt"},
                                           PatternCase{"RecurseWithoutPathsStoresBareNames",
                                                       {"p/a.txt", "p/sub/b.txt"},
                                                       "@/p/*.txt",
                                                       "",
                                                       true,
                                                       0,
                                                       "a.txt\nb.txt"},
                                           PatternCase{"NameWithoutWildcardsIgnoresCase",
                                                       {"p/BkpBaza.BAK", "p/other.bak"},
                                                       "@/p/bkpbaza.bak",
                                                       "",
                                                       false,
                                                       0,
                                                       "BkpBaza.BAK"},
                                           PatternCase{"FolderWithBlanks",
                                                       {"my folder/a b.txt"},
                                                       "@/my folder/*.txt",
                                                       "",
                                                       false,
                                                       0,
                                                       "a b.txt"}),
                         test::Title<PatternCase>);

// An archive with no members consists only of the 22-byte end-of-central-directory record. The
// test action must accept it, and a later pack must extend it.
TEST_F(Pack, NothingMatchedWritesAValidEmptyArchive) {
    ASSERT_EQ(DoPack((dir / "missing-folder") + "/*.*"), kZipOk) << zip.ErrorText;
    EXPECT_EQ(std::filesystem::file_size(archive), 22u);
    EXPECT_EQ(PythonNames(archive), "");
    // For the test action, FileSpec selects members inside the archive, so "*.*" takes every
    // member.
    zip.FileSpec = "*.*";
    zip.setAction(kZipActionTest);
    EXPECT_EQ(zip.Status, kZipOk) << zip.ErrorText;
    // Later packs add to it, and tests of it pass.
    WriteFile(dir / "p/a.txt", "a");
    ASSERT_EQ(DoPack((dir / "p") + "/*.*"), kZipOk) << zip.ErrorText;
    EXPECT_EQ(PythonNames(archive), "a.txt");
}

// A wildcard pack that selects nothing must leave an existing archive byte-for-byte unchanged.
TEST_F(Pack, NothingMatchedKeepsAnExistingArchive) {
    WriteFile(dir / "p/a.txt", "a");
    ASSERT_EQ(DoPack((dir / "p") + "/*.txt"), kZipOk);
    const std::string before = ReadFile(archive);
    ASSERT_EQ(DoPack((dir / "p") + "/*.exe"), kZipOk);
    EXPECT_EQ(ReadFile(archive), before);
}

// A spec without wildcards that names an absent file is an error, unlike a wildcard that matches
// nothing, and no archive file is created.
TEST_F(Pack, MissingNamedFileFailsAndWritesNothing) {
    EXPECT_EQ(DoPack(dir / "BkpBaza.bak"), kZipNoMatch);
    EXPECT_FALSE(std::filesystem::exists(archive));
}

TEST_F(Pack, SameNameInAnotherCaseReplacesTheMemberAndKeepsTheOthers) {
    // The first archive comes from Info-ZIP, its members stored rather than deflated.
    WriteFile(dir / "p/keep.txt", "kept");
    WriteFile(dir / "p/Podatki.bak", "first backup");
    // The -0 option stores without compression and -j drops folder names, so the members are
    // keep.txt and Podatki.bak.
    ASSERT_EQ(test::Run("zip -q -0 -j '" + archive + "' '" + (dir / "p/keep.txt") + "' '" +
                        (dir / "p/Podatki.bak") + "'"),
              0);
    // After this, p holds only PODATKI.BAK, whose name matches the stored Podatki.bak except for
    // letter case.
    std::filesystem::remove_all(dir / "p");
    WriteFile(dir / "p/PODATKI.BAK", "second backup of the day");
    ASSERT_EQ(DoPack(dir / "p/PODATKI.BAK"), kZipOk) << zip.ErrorText;

    // The member takes the new spelling and keep.txt survives, so there are two members, not
    // three.
    EXPECT_EQ(PythonNames(archive), "PODATKI.BAK\nkeep.txt");
    TempDir out;
    ASSERT_EQ(test::Run("unzip -q '" + archive + "' -d '" + out.path().string() + "'"), 0);
    EXPECT_EQ(ReadFile(out / "PODATKI.BAK"), "second backup of the day");
    EXPECT_EQ(ReadFile(out / "keep.txt"), "kept");
}

TEST_F(Pack, StoresTheUnixMode) {
    WriteFile(dir / "p/run", "#!/bin/sh\n", 0750);
    WriteFile(dir / "p/data", "x", 0640);
    ASSERT_EQ(DoPack((dir / "p") + "/*.*"), kZipOk);
    // external_attr >> 16 is the Unix mode. 0o100000 marks a regular file, so the sorted output is
    // data (0640) and then run (0750).
    EXPECT_EQ(test::Capture("/usr/bin/python3 -c 'import sys, zipfile; "
                            "print(*(oct(i.external_attr >> 16) for i in "
                            "sorted(zipfile.ZipFile(sys.argv[1]).infolist(), "
                            "key=lambda i: i.filename)))' '" +
                            archive + "'"),
              "0o100640 0o100750\n");
}

// A file that is not a zip archive is refused with kZipDamaged and is not rewritten.
TEST_F(Pack, DamagedArchiveIsLeftAlone) {
    WriteFile(archive, "not a zip archive at all, just text");
    WriteFile(dir / "p/a.txt", "a");
    EXPECT_EQ(DoPack((dir / "p") + "/*.*"), kZipDamaged);
    EXPECT_EQ(ReadFile(archive), "not a zip archive at all, just text");
}

// What happens to the second file while the first is being packed.
enum class Mishap { Vanishes, Shrinks };

// Fixture parameterised by which mishap strikes b.txt while a.txt is being packed.
class PackFailure : public Pack, public ::testing::WithParamInterface<Mishap> {};

TEST_P(PackFailure, LeavesTheOldArchiveWhole) {
    WriteFile(dir / "p/a.txt", "old a");
    ASSERT_EQ(DoPack((dir / "p") + "/*.*"), kZipOk);
    const std::string before = ReadFile(archive);

    // Each file is 3 MiB, so a.txt reports progress more than once and b.txt is changed after the
    // file list is made but while packing is under way.
    WriteFile(dir / "p/a.txt", std::string(3 << 20, 'a'));
    WriteFile(dir / "p/b.txt", std::string(3 << 20, 'b'));
    const std::string victim = dir / "p/b.txt";
    // For Vanishes, the exists check stops after the removal. For Shrinks, the file still exists,
    // so later calls resize it again to the same 1000 bytes, which changes nothing.
    zip.OnProgress = [&](TMhZip&, int&, int&, int&, int&, std::string&, std::string& name) {
        if (name == "a.txt" && std::filesystem::exists(victim)) {
            if (GetParam() == Mishap::Vanishes) {
                std::filesystem::remove(victim);
            } else {
                std::filesystem::resize_file(victim, 1000);
            }
        }
    };
    // The pack must fail with kZipCannotRead, name b.txt in ErrorText, and keep the old archive's
    // bytes.
    EXPECT_EQ(DoPack((dir / "p") + "/*.*"), kZipCannotRead);
    EXPECT_NE(zip.ErrorText.find("b.txt"), std::string::npos) << zip.ErrorText;
    EXPECT_EQ(ReadFile(archive), before);
    // libzip's temporary file is gone too.
    std::vector<std::string> top;
    // Only Arhiv.ZIP and p may remain at the top level, so no temporary file from the abandoned
    // rewrite may be left behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        top.push_back(entry.path().filename().string());
    }
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"Arhiv.ZIP", "p"}));
}

INSTANTIATE_TEST_SUITE_P(Mishaps, PackFailure,
                         ::testing::Values(Mishap::Vanishes, Mishap::Shrinks));

// Puts a test's own way of starting the deflate workers in place while it lives.
class ScopedWorkerStarter {
public:
    // std::exchange installs the test's starter and keeps the previous one for the destructor to
    // restore, so an assertion that returns early cannot leave the hook changed for later tests.
    explicit ScopedWorkerStarter(decltype(DeflatePool::StartWorker) starter)
        : saved_(std::exchange(DeflatePool::StartWorker, std::move(starter))) {}
    ~ScopedWorkerStarter() { DeflatePool::StartWorker = std::move(saved_); }
    ScopedWorkerStarter(const ScopedWorkerStarter&) = delete;
    ScopedWorkerStarter& operator=(const ScopedWorkerStarter&) = delete;

private:
    // The starter in force before this object was made.
    decltype(DeflatePool::StartWorker) saved_;
};

// A worker thread that the system refuses (a thread limit) is a resource failure like running
// out of memory: the workers already started are joined, and the old archive stays whole.
TEST_F(Pack, WorkerThreadThatCannotStartFailsWithSevere) {
    WriteFile(dir / "p/a.txt", "old a");
    // The first pack counts how many worker starts a pack of this tree needs; the failing runs
    // below use that count.
    unsigned workers = 0;
    {
        ScopedWorkerStarter counting([&](std::function<void()> work) {
            ++workers;
            return std::thread(std::move(work));
        });
        // This runs in its own scope so the counting starter is restored before the failing
        // starters are installed.
        ASSERT_EQ(DoPack((dir / "p") + "/*.*"), kZipOk);
    }
    const std::string before = ReadFile(archive);
    // A 3 MiB a.txt gives the workers real data in the packs that fail.
    WriteFile(dir / "p/a.txt", std::string(3 << 20, 'a'));

    // The last start, after the others have started, and the first.
    for (const unsigned failAt : {workers, 1u}) {
        unsigned starts = 0;
        ScopedWorkerStarter failing([&](std::function<void()> work) {
            if (++starts == failAt) {
                // std::thread's constructor reports a refused thread as a system_error carrying
                // EAGAIN, so this imitates a thread limit.
                throw std::system_error(EAGAIN, std::generic_category(), "thread");
            }
            return std::thread(std::move(work));
        });
        EXPECT_EQ(DoPack((dir / "p") + "/*.*"), kZipSevere) << failAt;
        // rfind with position 0 returns 0 only when ErrorText begins with this prefix.
        EXPECT_EQ(zip.ErrorText.rfind("cannot start a compression thread: ", 0), 0u)
            << zip.ErrorText;
        EXPECT_EQ(ReadFile(archive), before);
        // The recursive listing must show no file beyond the archive and the source, so nothing
        // was left by the failed pack.
        EXPECT_EQ(test::ListTree(dir.path().string()),
                  (std::vector<std::string>{"Arhiv.ZIP", "p", "p/a.txt"}));
    }
    // With the real starter back, the same pack succeeds, so the failures left no lasting state in
    // zip.
    EXPECT_EQ(DoPack((dir / "p") + "/*.*"), kZipOk);
}

} // namespace
} // namespace obnovnik
