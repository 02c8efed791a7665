/*
 * Tests TMain's two upgrade-tool steps, DoBazovnik and DoNadgradiOlap, against scripted tools
 * written into a temporary update folder. The Tools fixture points the form's folder field at that
 * folder; WriteTool places a fake tool there that leaves a chosen log and exit code, and
 * WriteBuild writes the build description the database step checks first. The tests treat args.txt
 * in Dir() as the trace of a run: its presence means the tool started, and its contents are the
 * arguments. Three groups follow: what each tool's log and exit code make of the step, how
 * Build.TXT and the version check decide whether the database tool runs at all, and which
 * command-line arguments each tool gets.
 */
#include "app/stdproc.h"
#include "tmain_harness.h"
#include "unit/test_files.h"
#include "upgrade_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace obnovnik {
namespace {

using testing::TMainHarness;

// Start of the error box shown when a successful database tool makes the step read the
// installation parameters again, which fails without a server.
constexpr char kParametersBox[] = "Parametrov instalacije ni mogoče prebrati";

// The update folder with its upgrade tools.
class Tools : protected TMainHarness {
protected:
    // Both steps look for their tool in this field's folder, so it must be set before any step is
    // called.
    Tools() { main.fPotDoTempa.setText(updates); }

    // executable = false leaves a tool that cannot start (the CannotStart case); logName lets a
    // case write the log under a name in another letter case.
    void WriteTool(const std::string& name, const std::string& logName,
                   const std::optional<std::string>& log, int exitCode,
                   bool executable = true) const {
        testing::WriteUpgradeTool(updates, name, logName, log, exitCode, Dir().path().string(),
                                  executable);
    }
    // checkedBuild is the build as it enters the check value; the create date enters the check
    // too, so a case changing it must pass the matching date.
    void WriteBuild(const std::string& build, const std::string& checkedBuild,
                    const std::string& create = "15.03.2024") const {
        testing::WriteBuildDescription(updates, build, checkedBuild, create);
    }

    std::string JoinName(const std::string& name) const { return updates + "/" + name; }
    // Arguments as the tool left them; each run overwrites the file, so this holds only the last
    // run's.
    std::string Arguments() const { return ReadBytes(Dir() / "args.txt"); }
    bool ToolRan() const { return std::filesystem::exists(Dir() / "args.txt"); }

    // Declared before main, so it is initialised first; the constructor body then hands it to
    // main.
    std::string updates = Folder("novosti");
    TMain main;
};

// ---- what the tools leave ----------------------------------------------------------------------

struct OutcomeCase {
    const char* name;
    std::optional<std::string> log{}; // nothing: the tool leaves no log
    // A non-zero code is reported instead of the log, as the ExitCode case shows: "OK" with 3
    // still logs "Bazovnik.exe: 3.".
    int exitCode = 0;
    // False makes the tool unstartable; both steps then log -1 and DatabaseTouched stays false.
    bool executable = true;
    // The log line between the start and the end ({folder}: the update folder); empty: none.
    std::string bazovnikLine{};
    // The database tool succeeded: the parameters are read again (and fail without a server).
    bool reloads = false;
    // Same as bazovnikLine, for the OLAP step; an INFO log is a plain line here but an error for
    // the database tool.
    std::string olapLine{};
    // What DoNadgradiOlap returns and what OlapChanged must hold afterwards.
    bool changed = false;
    // Flips the letter case of the log name, to show the log is found whatever its case.
    bool logNameInOtherCase = false;
};

// Replaces only the first "{folder}" (8 characters); for example "'{folder}/Bazovnik.LOG'" with
// folder "/t/novosti" becomes "'/t/novosti/Bazovnik.LOG'".
std::string Expand(std::string line, const std::string& folder) {
    if (const size_t at = line.find("{folder}"); at != std::string::npos) {
        line.replace(at, 8, folder);
    }
    return line;
}

// Only an upper-case OK marker counts as success; "ok" yields no line, and the database tool still
// reloads while the OLAP step reports no change. An INFO log is an error for the database tool but
// a change for OLAP; NAPAKA, an empty log, no log, an exit code or a failed start are errors in
// both.
const OutcomeCase kOutcomes[] = {
    {.name = "Ok",
     .log = "OK, vse nadgrajeno\r\nNAPAKA ni res\r\n",
     .reloads = true,
     .changed = true},
    {.name = "SmallLettersUnrecognised", .log = "ok\r\n", .reloads = true},
    {.name = "Info",
     .log = "INFO Baza je že nadgrajena\r\n",
     .bazovnikLine = "Napaka: 'Bazovnik.exe: 'Baza je že nadgrajena''",
     .olapLine = "OrvoUpgrade.exe: 'Baza je že nadgrajena'",
     .changed = true},
    {.name = "Napaka",
     .log = "NAPAKA Ni prostora\n",
     .bazovnikLine = "Napaka: 'Bazovnik.exe: 'Ni prostora''",
     .olapLine = "Napaka: 'OrvoUpgrade.exe: 'Ni prostora''"},
    {.name = "NapakaCp1250",
     .log = "NAPAKA Napa\xE8na razli\xE8ica\r\n",
     .bazovnikLine = "Napaka: 'Bazovnik.exe: 'Napačna različica''",
     .olapLine = "Napaka: 'OrvoUpgrade.exe: 'Napačna različica''"},
    {.name = "InfoAfterBomWithoutText",
     .log = "\xEF\xBB\xBFINFO",
     .bazovnikLine = "Napaka: 'Bazovnik.exe: '''",
     .olapLine = "OrvoUpgrade.exe: ''",
     .changed = true},
    {.name = "LogNameInOtherCase",
     .log = "NAPAKA x",
     .bazovnikLine = "Napaka: 'Bazovnik.exe: 'x''",
     .olapLine = "Napaka: 'OrvoUpgrade.exe: 'x''",
     .logNameInOtherCase = true},
    {.name = "EmptyLog",
     .log = "",
     .bazovnikLine = "Napaka: 'Bazovnik.exe: 1.'",
     .olapLine = "Napaka: 'OrvoUpgrade.exe: 1.'"},
    {.name = "NoLog",
     .bazovnikLine = "Napaka: 'Ne morem odpreti datoteke "
                     "'{folder}/Bazovnik.LOG': No such file or directory.'",
     .olapLine = "Napaka: 'Ne morem odpreti datoteke "
                 "'{folder}/OrvoUpgrade.LOG': No such file or directory.'"},
    {.name = "ExitCode",
     .log = "OK\r\n",
     .exitCode = 3,
     .bazovnikLine = "Napaka: 'Bazovnik.exe: 3.'",
     .olapLine = "Napaka: 'OrvoUpgrade.exe: 3.'"},
    {.name = "CannotStart",
     .log = "OK\r\n",
     .executable = false,
     .bazovnikLine = "Napaka: 'Bazovnik.exe: -1.'",
     .olapLine = "Napaka: 'OrvoUpgrade.exe: -1.'"},
};

class ToolOutcome : public ::testing::TestWithParam<OutcomeCase>, protected Tools {
protected:
    std::vector<std::string> Expected(const std::string& start, const std::string& line,
                                      const std::string& end) const {
        std::vector<std::string> lines{start};
        if (!line.empty()) {
            lines.push_back(Expand(line, updates));
        }
        lines.push_back(end);
        return lines;
    }
    // Static because GetParam is static; with the flag set, "Bazovnik.LOG" becomes "bAZOVNIK.log".
    static std::string LogName(const char* usual) {
        std::string name = usual;
        if (!GetParam().logNameInOtherCase) {
            return name;
        }
        for (char& c : name) {
            c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c)
                                                                              : std::toupper(c));
        }
        return name;
    }
};

TEST_P(ToolOutcome, Bazovnik) {
    const OutcomeCase& c = GetParam();
    // A valid build description, so every case reaches the tool; VersionCheck false keeps the
    // comparison with the database build out of the result.
    WriteBuild("512", "512 ");
    WriteTool("Bazovnik.EXE", LogName("Bazovnik.LOG"), c.log, c.exitCode, c.executable);
    main.VersionCheck = false;
    // Preset to true, so the check below shows the step sets the flag from whether the tool ran,
    // not leaving it as it was.
    main.DatabaseTouched = true;
    main.Vantor.setText("Vantor");

    EXPECT_FALSE(main.DoBazovnik()); // without a server even a success cannot re-read
    EXPECT_EQ(main.mLog.Lines(), Expected("Začetek: Nadgradnja podatkovne baze", c.bazovnikLine,
                                          "Konec: Nadgradnja podatkovne baze (512)"));
    // Any tool that ran may have changed the databases.
    EXPECT_EQ(main.DatabaseTouched, c.executable);
    // Only the reloading cases may show a box, exactly one, and it must be the parameters error.
    const auto errors = boxes->Texts(MsgIcon::Error);
    EXPECT_EQ(errors.size(), c.reloads ? 1u : 0u);
    if (c.reloads && !errors.empty()) {
        EXPECT_TRUE(errors.front().starts_with(kParametersBox)) << errors.front();
    }
}

TEST_P(ToolOutcome, Olap) {
    const OutcomeCase& c = GetParam();
    WriteTool("OrvoUpgrade.exe", LogName("OrvoUpgrade.LOG"), c.log, c.exitCode, c.executable);
    // Preset to true so a failing case shows the step clears it.
    main.OlapChanged = true;

    EXPECT_EQ(main.DoNadgradiOlap(), c.changed);
    EXPECT_EQ(main.mLog.Lines(),
              Expected("Začetek: Nadgradnja OLAP podatkovnih skladišč", c.olapLine,
                       "Konec: Nadgradnja OLAP podatkovnih skladišč"));
    EXPECT_EQ(main.OlapChanged, c.changed);
    EXPECT_TRUE(boxes->shown.empty());
}

// Each instance is named after its case, so a failure names the case.
INSTANTIATE_TEST_SUITE_P(Cases, ToolOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- Build.TXT and the version check -----------------------------------------------------------

struct BuildCase {
    const char* name;
    // Build number as written to Build.TXT and expected back in the end line.
    std::string buildNo{};
    // What stands for the build in the checked text: the build number brought to four
    // characters. Nothing: no Build.TXT.
    std::optional<std::string> checkedBuild{};
    // Date of the description; it enters the check value and must itself be a real date.
    std::string create = "15.03.2024";
    // Set into main.VersionCheck: compare the new build with DatabaseBuild, set to 500 in SetUp.
    bool versionCheck = false;
    bool runs = true;
    std::string line{}; // instead of the tool's when it does not run
    // Build shown in the end line; "0" when Build.TXT is missing.
    std::string endBuild{};
};

constexpr char kNotValid[] = "Napaka: 'Nadgradnja ni možna, ker Build.txt ni pravilna.'";
// The only outcome for which DoBazovnik returns true in these cases.
constexpr char kNotNeeded[] =
    "Opozorilo: Nadgradnja podatkovne baze ni potrebna! Ni novejše verzije.";

// The check value holds the build brought to four characters: "12" becomes "12  " and "123456"
// becomes "1234", while a check made from the whole "123456" is refused. With the version check,
// 500 against database build 500 is not needed and 501 runs; build 0 still runs.
const BuildCase kBuilds[] = {
    {.name = "TwoDigitBuildPaddedWithBlanks",
     .buildNo = "12",
     .checkedBuild = "12  ",
     .endBuild = "12"},
    {.name = "SixDigitBuildCutToFour",
     .buildNo = "123456",
     .checkedBuild = "1234",
     .endBuild = "123456"},
    {.name = "SixDigitBuildWhole",
     .buildNo = "123456",
     .checkedBuild = "123456",
     .runs = false,
     .line = kNotValid,
     .endBuild = "123456"},
    // The date stops the reading before the check value, however right that is.
    {.name = "ThirtyFirstOfFebruary",
     .buildNo = "600",
     .checkedBuild = "600 ",
     .create = "31.02.2024",
     .runs = false,
     .line = kNotValid,
     .endBuild = "600"},
    {.name = "LeapDay",
     .buildNo = "600",
     .checkedBuild = "600 ",
     .create = "29.02.2024",
     .endBuild = "600"},
    {.name = "NoLeapDay",
     .buildNo = "600",
     .checkedBuild = "600 ",
     .create = "29.02.2023",
     .runs = false,
     .line = kNotValid,
     .endBuild = "600"},
    {.name = "Missing", .runs = false, .line = kNotValid, .endBuild = "0"},
    {.name = "NotNewer",
     .buildNo = "500",
     .checkedBuild = "500 ",
     .versionCheck = true,
     .runs = false,
     .line = kNotNeeded,
     .endBuild = "500"},
    {.name = "NotNewerWithoutVersionCheck",
     .buildNo = "500",
     .checkedBuild = "500 ",
     .endBuild = "500"},
    {.name = "Newer",
     .buildNo = "501",
     .checkedBuild = "501 ",
     .versionCheck = true,
     .endBuild = "501"},
    {.name = "NewBuildZero",
     .buildNo = "0",
     .checkedBuild = "0   ",
     .versionCheck = true,
     .endBuild = "0"},
};

class BuildFile : public ::testing::TestWithParam<BuildCase>, protected Tools {
protected:
    // The tool always logs "NAPAKA stop", so a run is told from a stop by that line; 500 is the
    // database build the version check compares with.
    void SetUp() override {
        WriteTool("Bazovnik.EXE", "Bazovnik.LOG", "NAPAKA stop", 0);
        main.DatabaseBuild = "500";
    }
    // The log of a run that reached the tool, or stopped with `line`.
    std::vector<std::string> Expected(bool runs, const std::string& line,
                                      const std::string& endBuild) const {
        return {"Začetek: Nadgradnja podatkovne baze",
                runs ? "Napaka: 'Bazovnik.exe: 'stop''" : line,
                "Konec: Nadgradnja podatkovne baze (" + endBuild + ")"};
    }
};

TEST_P(BuildFile, DecidesWhetherTheToolRuns) {
    const BuildCase& c = GetParam();
    if (c.checkedBuild) {
        WriteBuild(c.buildNo, *c.checkedBuild, c.create);
    }
    main.VersionCheck = c.versionCheck;

    // Not needed returns true; an invalid file or a run whose tool reports NAPAKA returns false.
    EXPECT_EQ(main.DoBazovnik(), c.line == kNotNeeded);
    EXPECT_EQ(ToolRan(), c.runs);
    EXPECT_EQ(main.mLog.Lines(), Expected(c.runs, c.line, c.endBuild));
    // Only an invalid Build.txt shows an error box, besides the log line.
    EXPECT_EQ(boxes->Texts(MsgIcon::Error),
              c.line == kNotValid ? std::vector<std::string>{"Datoteka Build.txt ni pravilna!"}
                                  : std::vector<std::string>{});
}

TEST_F(BuildFile, CheckValueInSmallLettersIsWrong) {
    // The check text is the create date, the four-character build and the version; its hex digits
    // are then lowered, which alone makes it invalid.
    std::string check = EncryptHex("15.03.2024600 7.1", 9461);
    for (char& c : check) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    WriteBytes(JoinName("Build.TXT"),
               "Version=7.1\nBuildNo=600\nCreate=15.03.2024\nChkNumber=" + check + "\n");
    EXPECT_FALSE(main.DoBazovnik());
    EXPECT_FALSE(ToolRan());
    EXPECT_EQ(main.mLog.Lines(), Expected(false, kNotValid, "600"));
}

// Any letter case in names, LF line ends, other lines, the first match counts; a Windows-1250
// version enters the check as the Windows program enciphered it.
TEST_F(BuildFile, WindowsFileInOtherLetters) {
    // buildno=600 is found first, so buildNo=700 is ignored; the byte E8 in the version enters the
    // check as "č".
    WriteBytes(JoinName("BUILD.txt"), "[Nadgradnja]\nVERSION=7.1 \xE8rna\nbuildno=600\n"
                                      "buildNo=700\ncReAtE=15.03.2024\nchknumber=" +
                                          EncryptHex("15.03.2024600 7.1 črna", 9461) + "\n");
    // The result is not checked here; only whether the tool started and the logged build matter.
    main.DoBazovnik();
    EXPECT_TRUE(ToolRan());
    EXPECT_EQ(main.mLog.Lines(), Expected(true, "", "600"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildFile, ::testing::ValuesIn(kBuilds),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- command lines -----------------------------------------------------------------------------

class ToolCommandLine : public ::testing::Test, protected Tools {};

TEST_F(ToolCommandLine, DataSourceOnlyWhileChecked) {
    WriteBuild("600", "600 ");
    // Written once; the second run below overwrites args.txt with its own arguments.
    WriteTool("Bazovnik.EXE", "Bazovnik.LOG", "NAPAKA stop", 0);
    main.Vantor.setText("Vantor2");
    main.cbVantor.setChecked(true);
    main.DoBazovnik();
    // One argument per line: /A, the update folder, and /DSN with the data source only while
    // cbVantor is checked.
    EXPECT_EQ(Arguments(), "/A\n/DIR=" + updates + "\n/DSN=Vantor2\n");
    main.cbVantor.setChecked(false);
    main.DoBazovnik();
    EXPECT_EQ(Arguments(), "/A\n/DIR=" + updates + "\n");
}

TEST_F(ToolCommandLine, OlapToolTakesOnlyA) {
    WriteTool("OrvoUpgrade.exe", "OrvoUpgrade.LOG", "OK", 0);
    main.cbVantor.setChecked(true);
    // cbVantor is checked, yet the OLAP tool gets only /A.
    EXPECT_TRUE(main.DoNadgradiOlap());
    EXPECT_EQ(Arguments(), "/A\n");
}

// Windows finds a program in a folder with blanks; so must the split command line.
TEST_F(ToolCommandLine, UpdateFolderWithBlanks) {
    // The constructor gave main the old folder, so the new one must be set again before writing
    // the tools.
    updates = Folder("nove novosti");
    main.fPotDoTempa.setText(updates);
    WriteBuild("600", "600 ");
    WriteTool("Bazovnik.EXE", "Bazovnik.LOG", "NAPAKA stop", 0);
    WriteTool("OrvoUpgrade.exe", "OrvoUpgrade.LOG", "OK", 0);
    main.DoBazovnik();
    EXPECT_EQ(main.mLog.Lines().at(1), "Napaka: 'Bazovnik.exe: 'stop''");
    EXPECT_EQ(Arguments(), "/A\n/DIR=" + updates + "\n");
    EXPECT_TRUE(main.DoNadgradiOlap());
}

} // namespace
} // namespace obnovnik
