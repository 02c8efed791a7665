/*
 * Tests the package's maintainer scripts by running them with /bin/sh against a temporary root
 * named by DPKG_ROOT and a private odbcinst.ini folder named by ODBCSYSINI. The built obnovnik and
 * zamudnik are copied in as the package's programs. postinst configure is checked for how it
 * places the site's program and delayed copy tool by build, registers the database driver and
 * tightens the settings folder; postrm remove and purge are checked for what they take away. A
 * last test runs the program's --file-version option.
 */
#include "fixtures/elf_writer.h"
#include "program_runs.h"
#include "unit/app/tmain_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace obnovnik {
namespace {

using testing::BuildProgram;
using testing::ReadFile;
using testing::RunProgram;

uint16_t OurBuild() {
    const std::string version = OBNOVNIK_VERSION;
    return static_cast<uint16_t>(std::stoi(version.substr(version.rfind('.') + 1)));
}

// Without a build the ELF carries no version at all.
void WriteElf(const std::string& path, std::optional<uint16_t> build) {
    fixtures::ElfSpec elf;
    if (build) {
        elf.version = FileVersionNumbers{1, 0, 0, *build};
    }
    const auto bytes = fixtures::BuildElf(elf).bytes;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The package's maintainer scripts over a root folder of their own (DPKG_ROOT) and a private
// odbcinst.ini, with the build's programs as the package's copies.
class PackageScripts : public ::testing::Test {
protected:
    // The real environment is kept and only the two variables are added, so /bin/sh finds its
    // tools; odbcinst.ini starts empty.
    void SetUp() override {
        testing::Application();
        std::filesystem::create_directories(root_ / "usr/lib/obnovnik");
        std::filesystem::create_directories(root_ / "odbc");
        std::filesystem::copy_file(BuildProgram("obnovnik"), root_ / "usr/lib/obnovnik/obnovnik");
        std::filesystem::copy_file(BuildProgram("zamudnik"), root_ / "usr/lib/obnovnik/zamudnik");
        std::ofstream(root_ / "odbc/odbcinst.ini") << "";
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("DPKG_ROOT", QString::fromStdString(root_.path().string()));
        env_.insert("ODBCSYSINI", QString::fromStdString(root_ / "odbc"));
    }

    // Runs a script from the source tree's packaging folder with one action argument.
    testing::Run Script(const std::string& script, const std::string& action) const {
        return RunProgram(
            "/bin/sh", {std::string(OBNOVNIK_SOURCE_DIR) + "/packaging/" + script, action}, env_);
    }

    // The folder under the temporary root where the site keeps its programs.
    std::string Site(const std::string& name) const { return root_ / ("opt/kestrom/" + name); }
    std::string OdbcInst() const { return ReadFile(root_ / "odbc/odbcinst.ini"); }

    TempDir root_;
    QProcessEnvironment env_;
};

// siteBuild is added to the package's own build, so -1 is one build older and 0 is the same build.
struct PlacementCase {
    const char* name;
    const char* siteName;         // the site's program file; empty: none
    std::optional<int> siteBuild; // relative to the package's build; none: no version
    bool replaced;                // the package's copy is there afterwards
};

class ProgramPlacement : public PackageScripts,
                         public ::testing::WithParamInterface<PlacementCase> {};

// Never a newer program of the site overwritten: updates may have replaced it since.
TEST_P(ProgramPlacement, OnlyMissingOrOlderProgramsAreReplaced) {
    const PlacementCase& c = GetParam();
    std::filesystem::create_directories(root_ / "opt/kestrom");
    // Without a site file sitePath stays at the default name, where the package's copy is
    // expected.
    std::string sitePath = Site("Obnovnik.exe");
    std::string before;
    // An empty siteName means no site file is written, and siteBuild is then ignored.
    if (*c.siteName != '\0') {
        sitePath = Site(c.siteName);
        if (c.siteBuild) {
            WriteElf(sitePath, static_cast<uint16_t>(OurBuild() + *c.siteBuild));
        } else {
            // A shell script serves as a site program with no version.
            std::ofstream(sitePath) << "#!/bin/sh\necho the site's own\n";
        }
        before = ReadFile(sitePath);
    }

    const auto run = Script("postinst", "configure");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const std::string ours = ReadFile(root_ / "usr/lib/obnovnik/obnovnik");
    // Replaced means byte for byte the package's copy with mode 0755; kept means the site's bytes
    // unchanged.
    EXPECT_EQ(ReadFile(sitePath), c.replaced ? ours : before);
    if (c.replaced) {
        EXPECT_EQ(std::filesystem::status(sitePath).permissions(), std::filesystem::perms(0755));
    }
    // One program file, under the name the site had, and nothing left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "opt/kestrom")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // The site's own spelling survives: an older OBNOVNIK.EXE is replaced in place, not joined by
    // a new Obnovnik.exe, and Zamudnik.exe is placed in every case.
    const std::string siteName = *c.siteName != '\0' ? c.siteName : "Obnovnik.exe";
    std::vector<std::string> expected{siteName, "Zamudnik.exe"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // A site program without a version is kept, and the script warns on standard error.
    if (!c.siteBuild && *c.siteName != '\0') {
        EXPECT_NE(run.err.find("has no build to compare with"), std::string::npos) << run.err;
    }
}

// The empty prefix leaves each instance named by its case name alone.
INSTANTIATE_TEST_SUITE_P(
    , ProgramPlacement,
    ::testing::Values(PlacementCase{"Missing", "", 0, true},
                      PlacementCase{"Older", "Obnovnik.exe", -1, true},
                      PlacementCase{"SameBuild", "Obnovnik.exe", 0, false},
                      PlacementCase{"Newer", "Obnovnik.exe", 1, false},
                      PlacementCase{"WithoutVersion", "Obnovnik.exe", std::nullopt, false},
                      PlacementCase{"OlderInOtherCase", "OBNOVNIK.EXE", -1, true},
                      PlacementCase{"NewerInOtherCase", "obnovnik.exe", 5, false}),
    [](const auto& testInfo) { return testInfo.param.name; });

// The site program is newer and stays, while the tool is older and is replaced by the package's
// zamudnik: each is decided by its own build.
TEST_F(PackageScripts, DelayedCopyToolPlacedByItsOwnBuild) {
    std::filesystem::create_directories(root_ / "opt/kestrom");
    WriteElf(Site("Obnovnik.exe"), static_cast<uint16_t>(OurBuild() + 1));
    WriteElf(Site("Zamudnik.exe"), static_cast<uint16_t>(OurBuild() - 1));
    const std::string newer = ReadFile(Site("Obnovnik.exe"));
    ASSERT_EQ(Script("postinst", "configure").exitCode, 0);
    EXPECT_EQ(ReadFile(Site("Obnovnik.exe")), newer);
    EXPECT_EQ(ReadFile(Site("Zamudnik.exe")), ReadFile(root_ / "usr/lib/obnovnik/zamudnik"));
}

// Neither remove nor purge deletes the programs placed in the site folder.
TEST_F(PackageScripts, RemovalLeavesTheProgramFolder) {
    ASSERT_EQ(Script("postinst", "configure").exitCode, 0);
    ASSERT_EQ(Script("postrm", "remove").exitCode, 0);
    ASSERT_EQ(Script("postrm", "purge").exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(Site("Obnovnik.exe")));
    EXPECT_TRUE(std::filesystem::exists(Site("Zamudnik.exe")));
}

// The section names the driver library path; a second configure keeps UsageCount at 1, and remove
// takes out both the section and the var/lib/obnovnik folder.
TEST_F(PackageScripts, DriverRegisteredWhenMissingAndRemovedWithThePackage) {
    ASSERT_EQ(Script("postinst", "configure").exitCode, 0);
    EXPECT_NE(OdbcInst().find("[SQL Server]"), std::string::npos) << OdbcInst();
    EXPECT_NE(OdbcInst().find("Driver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"),
              std::string::npos)
        << OdbcInst();
    // A second configure (an upgrade) neither adds nor counts it again.
    ASSERT_EQ(Script("postinst", "configure").exitCode, 0);
    EXPECT_NE(OdbcInst().find("UsageCount=1"), std::string::npos) << OdbcInst();

    ASSERT_EQ(Script("postrm", "remove").exitCode, 0);
    EXPECT_EQ(OdbcInst().find("SQL Server"), std::string::npos) << OdbcInst();
    EXPECT_FALSE(std::filesystem::exists(root_ / "var/lib/obnovnik"));
    ASSERT_EQ(Script("postrm", "purge").exitCode, 0);
}

// A driver of that name that the site had (in any letter case) is the site's: never touched.
TEST_F(PackageScripts, SitesOwnDriverEntryStays) {
    // Both spellings go through configure, remove and purge, and the file must stay byte for byte
    // as written.
    for (const char* section : {"[SQL Server]", "[sql server]"}) {
        const std::string own = std::string(section) + "\nDriver=/opt/microsoft/msodbcsql.so\n";
        std::ofstream(root_ / "odbc/odbcinst.ini") << own;
        ASSERT_EQ(Script("postinst", "configure").exitCode, 0);
        EXPECT_EQ(OdbcInst(), own);
        ASSERT_EQ(Script("postrm", "remove").exitCode, 0);
        ASSERT_EQ(Script("postrm", "purge").exitCode, 0);
        EXPECT_EQ(OdbcInst(), own);
    }
}

// A settings folder that existed with mode 0755 ends with 0750: others lose read and search.
TEST_F(PackageScripts, SettingsFolderMadeBeforeThePackageLosesOthersRights) {
    std::filesystem::create_directories(root_ / "etc/obnovnik");
    std::filesystem::permissions(root_ / "etc/obnovnik", std::filesystem::perms(0755));
    ASSERT_EQ(Script("postinst", "configure").exitCode, 0);
    EXPECT_EQ(std::filesystem::status(root_ / "etc/obnovnik").permissions(),
              std::filesystem::perms(0750));
}

TEST_F(PackageScripts, FileVersionOption) {
    WriteElf(root_ / "versioned", 950);
    WriteElf(root_ / "unversioned", std::nullopt);
    // The program's environment uses the temporary root as its folder, so the last check can
    // confirm no settings file is made there.
    const auto env = testing::ProgramEnvironment(root_.path());
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
        std::string err; // a part of it
    };
    // A file without a version and a missing file both give exit 1 with the same message; an
    // absent or empty name gives exit 2. The built zamudnik reports OBNOVNIK_VERSION itself.
    const Case cases[] = {
        {{"--file-version", root_ / "versioned"}, 0, "1.0.0.950\n", ""},
        {{"--file-version", root_ / "unversioned"}, 1, "", "has no file version"},
        {{"--file-version", root_ / "missing"}, 1, "", "has no file version"},
        {{"--file-version", root_ / "usr/lib/obnovnik/zamudnik"},
         0,
         std::string(OBNOVNIK_VERSION) + "\n",
         ""},
        {{"--file-version"}, 2, "", "needs a file name"},
        {{"--file-version", ""}, 2, "", "needs a file name"},
    };
    for (const Case& c : cases) {
        // For the one-argument case back() is the option itself.
        SCOPED_TRACE(c.arguments.back());
        const auto run = RunProgram(BuildProgram("obnovnik"), c.arguments, env);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(root_ / "registry.reg"));
}

} // namespace
} // namespace obnovnik
