/*
 * Tests TMain::DoCopyExe, which copies the programs named in dlProgramiObnovnik.txt from the
 * update folder (novosti) into the program folder (programi). Each test file is a real ELF or PE
 * image with a build number, tagged at its end with the folder that wrote it, so CopyOf can tell
 * which copy ended up installed. CopyCases checks a table of list texts, folder contents and the
 * VersionCheck flag against the expected log lines, result and files. The remaining tests cover
 * the missing list, letter case, encoding, duplicates, reruns, file modes, failed copies and the
 * table's temporary folder.
 */
#include "fixtures/elf_writer.h"
#include "fixtures/pe_writer.h"
#include "platform/fileversion.h"
#include "tmain_harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

namespace obnovnik {
namespace {

using testing::TMainHarness;
namespace fs = std::filesystem;

// Program and Unversioned are ELF images with and without a version, Windows is a PE image, and
// OtherMachine is an ELF image with its machine field changed.
enum class Kind { Program, Unversioned, Windows, OtherMachine };

// A file of a test: a program with a build, and which folder wrote it at its end, so that the
// test can tell an old copy from a new one of the same build.
struct TestFile {
    std::string name;
    uint16_t build = 0;
    Kind kind = Kind::Program;
};

// The version is 1.0.0.build for every kind, so only the build differs between test files, which
// is what the (old->new) of the log shows.
std::vector<uint8_t> FileBytes(const TestFile& file) {
    const FileVersionNumbers version{1, 0, 0, file.build};
    if (file.kind == Kind::Windows) {
        return fixtures::BuildPe({false, version}).bytes;
    }
    fixtures::ElfSpec elf;
    if (file.kind != Kind::Unversioned) {
        elf.version = version;
    }
    auto bytes = fixtures::BuildElf(elf).bytes;
    // Offsets 18 and 19 hold the e_machine field of the ELF header.
    if (file.kind == Kind::OtherMachine) {
        bytes[18] = 183; // aarch64, on this x86-64 machine
        bytes[19] = 0;
    }
    return bytes;
}

// The tag follows the image bytes, so two files of the same build still differ and the origin of a
// copy can be read back.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& tag) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out << tag;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Which folder's copy a file is ("programi", "novosti"), or "" when it is missing.
std::string CopyOf(const std::string& path) {
    const std::string bytes = ReadAll(path);
    for (const std::string tag : {"programi", "novosti"}) {
        if (bytes.ends_with(tag)) {
            return tag;
        }
    }
    // A file that is present but has neither tag gives "?", so any unexpected content fails the
    // comparison.
    return fs::exists(path) ? "?" : "";
}

class CopyExe : protected TMainHarness {
protected:
    CopyExe() {
        WriteSettings(FolderSettings("DELAVNICA"));
        main_.fPotDoPrograma.setText(Programs());
        main_.fPotDoTempa.setText(Updates());
    }

    std::string Programs() const { return Folder("programi"); }
    std::string Updates() const { return Folder("novosti"); }

    void Put(const std::string& folder, const TestFile& file) const {
        WriteFile(Folder(folder) + "/" + file.name, FileBytes(file), folder);
    }
    // Writes the list verbatim in binary, so CR LF and Windows-1250 bytes reach DoCopyExe as
    // given.
    void List(const std::string& text, const std::string& name = "dlProgramiObnovnik.txt") const {
        std::ofstream(Updates() + "/" + name, std::ios::binary) << text;
    }
    // The log lines between the start and the end line, which are checked here.
    std::vector<std::string> CopyRun(bool& result) {
        main_.mLog.Clear();
        result = main_.DoCopyExe();
        auto lines = main_.mLog.Lines();
        EXPECT_GE(lines.size(), 2u);
        // With fewer than two lines the check above has already failed; returning them whole
        // avoids slicing out of range.
        if (lines.size() < 2) {
            return lines;
        }
        EXPECT_EQ(lines.front(), "Začetek: Nadgradnja programov");
        EXPECT_EQ(lines.back(), "Konec: Nadgradnja programov");
        return {lines.begin() + 1, lines.end() - 1};
    }

    TMain main_;
};

// One row of the copy table: the list text, the files put in each folder before the run,
// VersionCheck, the expected inner log lines, the result, and the CopyOf of each program-folder
// file afterwards.
struct CopyCase {
    const char* name;
    std::string list;
    std::vector<TestFile> programs;
    std::vector<TestFile> updates;
    bool versionCheck;
    std::vector<std::string> lines; // "{P}" stands for the program folder
    bool result;
    std::vector<std::pair<std::string, std::string>> after; // file in the program folder: CopyOf
};

class CopyCases : public CopyExe, public ::testing::TestWithParam<CopyCase> {};

// The PE and other-machine cases show that a file not runnable here is only noted and never
// replaces a Linux program. A PE update still replaces an installed PE file.
TEST_P(CopyCases, PlanCopiesAndLog) {
    const CopyCase& c = GetParam();
    for (const auto& file : c.programs) {
        Put("programi", file);
    }
    for (const auto& file : c.updates) {
        Put("novosti", file);
    }
    // A file beside both folders: "../x" would reach it from either.
    WriteFile(Dir() / "x", {}, "outside");
    List(c.list);
    main_.VersionCheck = c.versionCheck;
    bool result = false;
    std::vector<std::string> expected;
    for (std::string line : c.lines) {
        // Only the first {P} in a line is replaced, which is enough for the notice lines that each
        // hold one path.
        if (const size_t at = line.find("{P}"); at != std::string::npos) {
            line.replace(at, 3, Programs());
        }
        expected.push_back(line);
    }
    EXPECT_EQ(CopyRun(result), expected);
    EXPECT_EQ(result, c.result);
    for (const auto& [name, copy] : c.after) {
        EXPECT_EQ(CopyOf(Programs() + "/" + name), copy) << name;
    }
    // Whatever the entries, the file beside both folders keeps its content.
    EXPECT_EQ(ReadAll(Dir() / "x"), "outside");
}

// With VersionCheck, an equal or older build is skipped silently and a missing update of an
// installed program is kept. Without it, each listed update is copied and a missing one fails. The
// old build shows as 0 when nothing is installed or it has no version. A failed entry only makes
// the result false; later entries still run, in name order, with file names matched in any letter
// case. Entries named Obnovnik or Bazovnik in any case are skipped whatever their file. A path,
// "..", a backslash, an empty name or a missing field fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyCases,
    ::testing::Values(
        CopyCase{"EqualBuildsKept",
                 "A;A.exe;1\r\n",
                 {{"A.exe", 517}},
                 {{"A.exe", 517}},
                 true,
                 {},
                 true,
                 {{"A.exe", "programi"}}},
        CopyCase{"EqualBuildsCopiedWithoutCheck",
                 "A;A.exe;1\r\n",
                 {{"A.exe", 517}},
                 {{"A.exe", 517}},
                 false,
                 {"Nova verzija: A (517->517)"},
                 true,
                 {{"A.exe", "novosti"}}},
        CopyCase{"OlderUpdateKept",
                 "A;A.exe",
                 {{"A.exe", 518}},
                 {{"A.exe", 517}},
                 true,
                 {},
                 true,
                 {{"A.exe", "programi"}}},
        CopyCase{"OlderUpdateCopiedWithoutCheck",
                 "A;A.exe",
                 {{"A.exe", 518}},
                 {{"A.exe", 517}},
                 false,
                 {"Nova verzija: A (518->517)"},
                 true,
                 {{"A.exe", "novosti"}}},
        CopyCase{"NewerCopied",
                 "A;A.exe",
                 {{"A.exe", 517}},
                 {{"A.exe", 518}},
                 true,
                 {"Nova verzija: A (517->518)"},
                 true,
                 {{"A.exe", "novosti"}}},
        CopyCase{"NotInstalledCopied",
                 "A;A.exe",
                 {},
                 {{"A.exe", 517}},
                 true,
                 {"Nova verzija: A (0->517)"},
                 true,
                 {{"A.exe", "novosti"}}},
        CopyCase{"NoVersionEitherSideCopied",
                 "A;A.exe",
                 {{"A.exe", 0, Kind::Unversioned}},
                 {{"A.exe", 0, Kind::Unversioned}},
                 true,
                 {"Nova verzija: A (0->0)"},
                 true,
                 {{"A.exe", "novosti"}}},
        CopyCase{"MissingEverywhereFails",
                 "A;A.exe\nB;B.exe",
                 {},
                 {{"B.exe", 3}},
                 true,
                 {"Neuspešna nadgradnja : A", "Nova verzija: B (0->3)"},
                 false,
                 {{"A.exe", ""}, {"B.exe", "novosti"}}},
        CopyCase{"MissingUpdateOfInstalledKept",
                 "A;A.exe",
                 {{"A.exe", 517}},
                 {},
                 true,
                 {},
                 true,
                 {{"A.exe", "programi"}}},
        CopyCase{"MissingUpdateWithoutCheckFails",
                 "A;A.exe",
                 {{"A.exe", 517}},
                 {},
                 false,
                 {"Neuspešna nadgradnja : A"},
                 false,
                 {{"A.exe", "programi"}}},
        CopyCase{"OwnEntriesSkipped",
                 "obNovnik;Obnovnik.exe\nBAZOVNIK;Bazovnik.exe\nbazovNIK;C.exe",
                 {},
                 {{"Obnovnik.exe", 9}, {"Bazovnik.exe", 9}, {"C.exe", 9}},
                 false,
                 {},
                 true,
                 {{"Obnovnik.exe", ""}, {"Bazovnik.exe", ""}, {"C.exe", ""}}},
        CopyCase{"EmptyList", "", {}, {{"A.exe", 9}}, true, {}, true, {{"A.exe", ""}}},
        CopyCase{"IndexOrderAndLetterCase",
                 "b;b.EXE\na;A.DLL\n",
                 {{"B.exe", 1}, {"a.dll", 1}},
                 {{"B.EXE", 2}, {"a.Dll", 2}},
                 true,
                 {"Nova verzija: a (1->2)", "Nova verzija: b (1->2)"},
                 true,
                 {{"B.exe", "novosti"}, {"a.dll", "novosti"}, {"b.EXE", ""}}},
        CopyCase{"HostileFileNames",
                 "X;../x\nY;/etc/passwd\nZ;a\\b\nW;\nV;..\nU\nA;A.exe\n",
                 {},
                 {{"a\\b", 1}, {"A.exe", 517}},
                 true,
                 {"Neuspešna nadgradnja : X", "Neuspešna nadgradnja : Y",
                  "Neuspešna nadgradnja : Z", "Neuspešna nadgradnja : W",
                  "Neuspešna nadgradnja : V", "Neuspešna nadgradnja : U",
                  "Nova verzija: A (0->517)"},
                 false,
                 {{"a\\b", ""}, {"A.exe", "novosti"}}},
        CopyCase{"WindowsProgramNotInstalledOverALinuxOne",
                 "A;A.exe\nB;B.exe",
                 {{"A.exe", 1}, {"B.exe", 1}},
                 {{"A.exe", 2, Kind::Windows}, {"B.exe", 2}},
                 true,
                 {"Obvestilo: '{P}/A.exe' ni program za ta sistem, zato ni nameščen.",
                  "Nova verzija: B (1->2)"},
                 true,
                 {{"A.exe", "programi"}, {"B.exe", "novosti"}}},
        CopyCase{"OtherMachineNotInstalled",
                 "A;A.exe",
                 {{"A.exe", 1}},
                 {{"A.exe", 2, Kind::OtherMachine}},
                 true,
                 {"Obvestilo: '{P}/A.exe' ni program za ta sistem, zato ni nameščen."},
                 true,
                 {{"A.exe", "programi"}}},
        CopyCase{"WindowsProgramReplacesAWindowsOne",
                 "A;A.exe",
                 {{"A.exe", 1, Kind::Windows}},
                 {{"A.exe", 2, Kind::Windows}},
                 true,
                 {"Nova verzija: A (1->2)"},
                 true,
                 {{"A.exe", "novosti"}}}),
    [](const auto& param) { return std::string(param.param.name); });

class CopyExeTest : public CopyExe, public ::testing::Test {};

// Without the list nothing is copied, and the only line names the path that was looked for.
TEST_F(CopyExeTest, NoListFails) {
    Put("novosti", {"A.exe", 1});
    bool result = true;
    EXPECT_EQ(CopyRun(result), std::vector<std::string>{"Ni podatkov o novostih: '" + Updates() +
                                                        "/dlProgramiObnovnik.txt'!"});
    EXPECT_FALSE(result);
    EXPECT_EQ(CopyOf(Programs() + "/A.exe"), "");
}

// The list file is found even when its name differs in letter case.
TEST_F(CopyExeTest, ListFoundInAnyLetterCase) {
    Put("novosti", {"A.exe", 1});
    List("A;A.exe", "DLPROGRAMIOBNOVNIK.TXT");
    bool result = false;
    EXPECT_EQ(CopyRun(result), std::vector<std::string>{"Nova verzija: A (0->1)"});
    EXPECT_TRUE(result);
}

// The maker's server sends the list in Windows-1250: the names reach the log as written.
TEST_F(CopyExeTest, EntryNamesOfAWindowsListShowAsWritten) {
    Put("novosti", {"A.exe", 1});
    List("Ra\xE8uni;A.exe\r\n");
    bool result = false;
    EXPECT_EQ(CopyRun(result), std::vector<std::string>{"Nova verzija: Računi (0->1)"});
    EXPECT_TRUE(result);
}

// A second line with the same name breaks the table's key: the whole step fails.
TEST_F(CopyExeTest, DuplicateEntryFailsTheStep) {
    Put("novosti", {"A.exe", 1});
    List("A;A.exe\nA;B.exe\n");
    bool result = true;
    // The error line wraps the exception text in "Napaka: ('...')" and names the duplicated key
    // 'A'. A.exe is not copied although its line came first, so the failure comes before any copy.
    const auto lines = CopyRun(result);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Napaka: ('", 0), 0u) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("')")) << lines[0];
    EXPECT_NE(lines[0].find("'A'"), std::string::npos) << lines[0];
    EXPECT_FALSE(result);
    EXPECT_EQ(CopyOf(Programs() + "/A.exe"), "");
}

// The second run of the same process starts from an empty table: the same list again is no
// duplicate, and entries of the first run are gone.
TEST_F(CopyExeTest, SecondRunStartsFromAnEmptyTable) {
    Put("novosti", {"A.exe", 1});
    Put("novosti", {"B.exe", 1});
    List("A;A.exe\nB;B.exe\n");
    bool result = false;
    EXPECT_EQ(CopyRun(result),
              (std::vector<std::string>{"Nova verzija: A (0->1)", "Nova verzija: B (0->1)"}));
    // The first run installed build 1 of B, so the second run reports 1->2.
    Put("novosti", {"B.exe", 2});
    List("B;B.exe\n");
    EXPECT_EQ(CopyRun(result), std::vector<std::string>{"Nova verzija: B (1->2)"});
    EXPECT_TRUE(result);
    EXPECT_EQ(main_.tbProgrami.RecordCount(), 1u);
}

// A replaced file keeps the mode it had in the program folder (0750, not the update's 0644). A new
// file takes the update's mode, executable or not.
TEST_F(CopyExeTest, ReplacedFileKeepsItsModeANewOneTakesTheSources) {
    Put("programi", {"A.exe", 1});
    Put("novosti", {"A.exe", 2});
    Put("novosti", {"B.exe", 2});
    Put("novosti", {"C.txt", 2, Kind::Unversioned});
    ::chmod((Programs() + "/A.exe").c_str(), 0750);
    ::chmod((Updates() + "/A.exe").c_str(), 0644);
    ::chmod((Updates() + "/B.exe").c_str(), 0755);
    ::chmod((Updates() + "/C.txt").c_str(), 0640);
    List("A;A.exe\nB;B.exe\nC;C.txt\n");
    bool result = false;
    CopyRun(result);
    EXPECT_TRUE(result);
    const auto mode = [&](const std::string& name) {
        struct stat st {};
        ::stat((Programs() + "/" + name).c_str(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("A.exe"), 0750u);
    EXPECT_EQ(mode("B.exe"), 0755u);
    EXPECT_EQ(mode("C.txt"), 0640u);
    EXPECT_EQ(CopyOf(Programs() + "/A.exe"), "novosti");
    // Nothing of the copies stays behind.
    for (const auto& entry : fs::directory_iterator(Programs())) {
        // No entry whose name starts with ".obnovnik-" may remain after the run.
        EXPECT_EQ(entry.path().filename().string().rfind(".obnovnik-", 0), std::string::npos)
            << entry.path();
    }
}

// A copy that fails (a folder where the program should be) leaves the program folder as it
// was, with no temporary file in it, and the other programs are still copied.
TEST_F(CopyExeTest, FailedCopyLeavesNothingBehind) {
    // A directory named A.exe cannot be overwritten by the file, so A fails while B is still
    // installed.
    fs::create_directories(Programs() + "/A.exe");
    Put("novosti", {"A.exe", 2});
    Put("novosti", {"B.exe", 2});
    List("A;A.exe\nB;B.exe\n");
    bool result = true;
    EXPECT_EQ(CopyRun(result),
              (std::vector<std::string>{"Neuspešna nadgradnja : A", "Nova verzija: B (0->2)"}));
    EXPECT_FALSE(result);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Programs())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Exactly the directory and B.exe remain, so the failed copy left no extra file.
    EXPECT_EQ(names, (std::vector<std::string>{"A.exe", "B.exe"}));
}

// The table lives in a folder of the program's own: a link planted under the old fixed name in
// the shared temporary folder is left alone, and the folder goes with the window.
TEST(CopyExeTempFolder, PlantedLinkUntouchedAndFolderRemoved) {
    TMainHarness harness;
    const std::string temp = harness.Folder("tmp");
    const std::string victim = harness.Dir() / "victim";
    std::ofstream(victim) << "keep";
    // The link sits under the name OBProgrami.db in the folder TMPDIR points to; the run must
    // neither follow it nor replace it.
    fs::create_symlink(victim, temp + "/OBProgrami.db");
    ScopedEnv tmpdir("TMPDIR", temp.c_str());
    {
        TMain main;
        main.fPotDoPrograma.setText(harness.Folder("programi"));
        main.fPotDoTempa.setText(harness.Folder("novosti"));
        std::ofstream(harness.Folder("novosti") + "/dlProgramiObnovnik.txt") << "A;A.exe\n";
        // A.exe exists in neither folder, so the run fails but still records its one entry.
        EXPECT_FALSE(main.DoCopyExe()); // A.exe is nowhere
        EXPECT_EQ(main.tbProgrami.RecordCount(), 1u);
        // The table file lies in a subfolder of the temporary folder, two levels below it.
        EXPECT_EQ(fs::path(main.tbProgrami.FileName()).parent_path().parent_path(),
                  fs::path(temp).lexically_normal());
    }
    // After TMain is destroyed, the link is unchanged and is the only entry left, so the table's
    // subfolder went with the window.
    EXPECT_TRUE(fs::is_symlink(temp + "/OBProgrami.db"));
    EXPECT_EQ(fs::read_symlink(temp + "/OBProgrami.db"), victim);
    EXPECT_EQ(ReadAll(victim), "keep");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"OBProgrami.db"});
}

} // namespace
} // namespace obnovnik
