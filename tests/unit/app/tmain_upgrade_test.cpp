/*
 * Tests the whole upgrade run, started by the bDelaj button or by DoUpgrade, with ScriptedMain
 * replacing each step by a recorder that returns a scripted result. Each case sets the boxes,
 * scripts the results and checks which steps run in which order, where a failure stops the chain,
 * and how the rollback calls DoRestore once per saved part. The recorded calls carry the save
 * boxes each step saw, which shows the rollback narrowing them to one part at a time. After a run
 * the log, the status caption, the boxes and the bDelaj button must be as expected, whatever the
 * outcome.
 */
#include "tmain_harness.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace obnovnik {
namespace {

using testing::TMainHarness;

// What each step returns in a case; the database tool may report that it changed the database.
struct StepResults {
    // All results default to success, so a case names only the step that fails.
    bool backup = true;
    bool download = true;
    bool copy = true;
    bool bazovnik = true;
    // What DoBazovnik writes into DatabaseTouched, which decides whether the data is rolled back.
    bool bazovnikTouched = true;
    bool olap = true;
    bool restore = true;
    // The copy breaks its promise and lets an error out, after it may have replaced programs.
    bool copyThrows = false;
};

// Each step records its call with the "Shrani/naloži" boxes it saw ("P" programs, "D" data) and
// returns the scripted result, writing nothing into the log, so the log holds the run's own lines.
class ScriptedMain : public TMain {
public:
    // The run calls the backup with the prefix "BKP", as the expected calls show.
    bool DoBackup(const std::string& prefix) override {
        return Record("DoBackup " + prefix, results.backup);
    }
    bool DoDownload() override { return Record("DoDownload", results.download); }
    bool DoCopyExe() override {
        // Keeps VersionCheck as the run set it before copying, for VersionCheckFollowsTheBox.
        versionCheckSeen = VersionCheck;
        const bool result = Record("DoCopyExe", results.copy);
        // The call is recorded before the throw, so the expected calls still list DoCopyExe.
        if (results.copyThrows) {
            throw std::runtime_error("Disk je poln");
        }
        return result;
    }
    bool DoBazovnik() override {
        // Set before recording, as a real database tool would leave it when its step returns.
        DatabaseTouched = results.bazovnikTouched;
        return Record("DoBazovnik", results.bazovnik);
    }
    bool DoNadgradiOlap() override { return Record("DoNadgradiOlap", results.olap); }
    bool DoRestore() override { return Record("DoRestore", results.restore); }

    StepResults results;
    std::vector<std::string> calls;
    // Starts true; the version-check test expects it to end as the negation of cbNadgradiVse.
    bool versionCheckSeen = true;

private:
    // Appends the call with the save boxes checked at that moment; "DoRestore [P]" then "DoRestore
    // [D]" means the rollback restores programs and data in turn, each with only its own box
    // checked.
    bool Record(const std::string& call, bool result) {
        calls.push_back(call + " [" + (cbShraniPrograme.Checked() ? "P" : "") +
                        (cbShraniPodatke.Checked() ? "D" : "") + "]");
        return result;
    }
};

// A workstation only upgrades the programs; an administrator also saves, downloads and upgrades
// the database.
const std::set<std::string> kWorkstation{"cbNadgradiPrograme"};
const std::set<std::string> kAdministrator{"cbShraniPrograme", "cbShraniPodatke", "cbDownloadFTP",
                                           "cbNadgradiPrograme", "cbNadgradiPodatke"};
// Every box Check sets and Checked reads; a box outside this list is neither set nor compared.
const std::vector<std::string> kBoxes{"cbShraniPrograme", "cbShraniPodatke",    "cbDownloadFTP",
                                      "cbNadgradiVse",    "cbNadgradiPrograme", "cbNadgradiPodatke",
                                      "cbNadgradiOlap"};

// Carries the build 517 that SetUp gives OwnBuild.
const std::string kStart = "Začetek: Nadgradnja (517)";
const std::string kSuccess = "Konec: Nadgradnja uspešna";
const std::string kFailure = "Konec: Nadgradnja ni bila uspešna";
const std::string kProgramsRestored =
    "Obvestilo: Vzpostavljeno je stanje programov in novosti pred nadgradnjo.";
const std::string kProgramsNotRestored =
    "Napaka: Stanja programov in novosti pred nadgradnjo ni mogoče samodejno vzpostaviti!";
const std::string kProgramsUntouched =
    "Obvestilo: Stanja programov in novosti pred nadgradnjo ni potrebno vzpostavljati.";
const std::string kDataRestored = "Obvestilo: Vzpostavljeno je stanje podatkov pred nadgradnjo.";
const std::string kDataNotRestored =
    "Napaka: Stanja podatkov pred nadgradnjo ni mogoče samodejno vzpostaviti!";
const std::string kDataUntouched =
    "Obvestilo: Stanja podatkov pred nadgradnjo ni potrebno vzpostavljati.";

struct RunCase {
    const char* name;
    std::set<std::string> boxes;
    StepResults results;
    std::vector<std::string> calls;
    std::vector<std::string> log;
};

class UpgradeRun : public ::testing::TestWithParam<RunCase>, protected TMainHarness {
protected:
    void SetUp() override {
        main.OwnBuild = "517";
        main.fPotDoTempa.setText(Folder("novosti"));
    }
    // Checks each listed box only if named in `checked` and clears the rest, so no box keeps a
    // state from before.
    void Check(const std::set<std::string>& checked) {
        for (const std::string& name : kBoxes) {
            static_cast<TCheckBox*>(main.Controls().Find(name))
                ->setChecked(checked.count(name) > 0);
        }
    }
    std::set<std::string> Checked() {
        std::set<std::string> checked;
        for (const std::string& name : kBoxes) {
            if (static_cast<TCheckBox*>(main.Controls().Find(name))->Checked()) {
                checked.insert(name);
            }
        }
        return checked;
    }

    ScriptedMain main;
};

TEST_P(UpgradeRun, ChainAndRollback) {
    const RunCase& c = GetParam();
    Check(c.boxes);
    main.results = c.results;
    // Preset to another caption, so the run must set "Konec" itself.
    main.lStatus.setCaption("Nalaganje programov...");
    ASSERT_TRUE(main.UserClicked("bDelaj"));
    EXPECT_EQ(main.calls, c.calls);
    EXPECT_EQ(main.mLog.Lines(), c.log);
    EXPECT_EQ(main.lStatus.Caption(), "Konec");
    // The rollback switches save boxes, so the boxes must be back as the case set them.
    EXPECT_EQ(Checked(), c.boxes);
    EXPECT_TRUE(main.bDelaj.Enabled());
    EXPECT_TRUE(boxes->shown.empty());
}

// Clears one member through a member pointer: Failing(&StepResults::copy) gives copy false and
// everything else true.
StepResults Failing(bool StepResults::*step) {
    StepResults results;
    results.*step = false;
    return results;
}

// The database step fails; touched says whether it changed the database first, and restore is what
// every DoRestore returns.
StepResults FailingDatabase(bool touched, bool restore = true) {
    StepResults results;
    results.bazovnik = false;
    results.bazovnikTouched = touched;
    results.restore = restore;
    return results;
}

// A failing download or backup comes before the copy, so nothing is restored, while a failing copy
// still counts as touching the programs. The rollback runs DoRestore for programs, then for data
// when the database tool touched it, and a part that was not saved ends as not restored. An error
// let out of the copy is logged before the failure line and stops the chain.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpgradeRun,
    ::testing::Values(
        RunCase{"AllBoxesOff", {}, {}, {}, {kStart, kSuccess}},
        RunCase{"AdministratorSucceeds",
                kAdministrator,
                {},
                {"DoBackup BKP [PD]", "DoDownload [PD]", "DoCopyExe [PD]", "DoBazovnik [PD]"},
                {kStart, kSuccess}},
        RunCase{"WorkstationFailingCopy",
                kWorkstation,
                Failing(&StepResults::copy),
                {"DoCopyExe []", "DoRestore []"},
                {kStart, kFailure, kProgramsNotRestored, kDataUntouched}},
        RunCase{"AdministratorFailingDownload",
                kAdministrator,
                Failing(&StepResults::download),
                {"DoBackup BKP [PD]", "DoDownload [PD]"},
                {kStart, kFailure, kProgramsUntouched, kDataUntouched}},
        RunCase{"FailingBackup",
                kAdministrator,
                Failing(&StepResults::backup),
                {"DoBackup BKP [PD]"},
                {kStart, kFailure, kProgramsUntouched, kDataUntouched}},
        RunCase{"FailingDatabaseAfterPrograms",
                kAdministrator,
                FailingDatabase(true),
                {"DoBackup BKP [PD]", "DoDownload [PD]", "DoCopyExe [PD]", "DoBazovnik [PD]",
                 "DoRestore [P]", "DoRestore [D]"},
                {kStart, kFailure, kProgramsRestored, kDataRestored}},
        RunCase{"FailingDatabaseToolLeftDatabaseAlone",
                kAdministrator,
                FailingDatabase(false),
                {"DoBackup BKP [PD]", "DoDownload [PD]", "DoCopyExe [PD]", "DoBazovnik [PD]",
                 "DoRestore [P]"},
                {kStart, kFailure, kProgramsRestored, kDataUntouched}},
        RunCase{"FailingRestores",
                kAdministrator,
                FailingDatabase(true, false),
                {"DoBackup BKP [PD]", "DoDownload [PD]", "DoCopyExe [PD]", "DoBazovnik [PD]",
                 "DoRestore [P]", "DoRestore [D]"},
                {kStart, kFailure, kProgramsNotRestored, kDataNotRestored}},
        // Only the database was saved: the programs' restore runs with nothing selected.
        RunCase{"ProgramsTouchedButNotSaved",
                {"cbShraniPodatke", "cbNadgradiPrograme", "cbNadgradiPodatke"},
                FailingDatabase(true),
                {"DoBackup BKP [D]", "DoCopyExe [D]", "DoBazovnik [D]", "DoRestore []",
                 "DoRestore [D]"},
                {kStart, kFailure, kProgramsNotRestored, kDataRestored}},
        RunCase{"DatabaseTouchedButNotSaved",
                {"cbShraniPrograme", "cbNadgradiPrograme", "cbNadgradiPodatke"},
                FailingDatabase(true),
                {"DoBackup BKP [P]", "DoCopyExe [P]", "DoBazovnik [P]", "DoRestore [P]",
                 "DoRestore []"},
                {kStart, kFailure, kProgramsRestored, kDataNotRestored}},
        RunCase{"CopyLetsAnErrorOut",
                kAdministrator,
                [] {
                    // Only the throw is scripted; the copy's return value is never used.
                    StepResults results;
                    results.copyThrows = true;
                    return results;
                }(),
                {"DoBackup BKP [PD]", "DoDownload [PD]", "DoCopyExe [PD]", "DoRestore [P]"},
                {kStart, "Napaka: 'Disk je poln'", kFailure, kProgramsRestored, kDataUntouched}},
        // The OLAP upgrade is never rolled back.
        RunCase{"FailingOlapAlone",
                {"cbNadgradiOlap"},
                Failing(&StepResults::olap),
                {"DoNadgradiOlap []"},
                {kStart, kFailure, kProgramsUntouched, kDataUntouched}}),
    [](const auto& param) { return std::string(param.param.name); });

class UpgradeRunSingle : public ::testing::Test, protected TMainHarness {};

// The run takes the build comparison from its own box, whatever an earlier run or "/I" left.
TEST_F(UpgradeRunSingle, VersionCheckFollowsTheBox) {
    // Each pass uses a new ScriptedMain and presets VersionCheck to the box's value, so only the
    // run itself can turn it to the negation of the box.
    for (const bool all : {false, true}) {
        ScriptedMain main;
        main.cbNadgradiPrograme.setChecked(true);
        main.cbNadgradiVse.setChecked(all);
        main.VersionCheck = all;
        main.DoUpgrade();
        EXPECT_EQ(main.versionCheckSeen, !all) << all;
        EXPECT_EQ(main.VersionCheck, !all) << all;
    }
}

// A flag of an earlier run never leaks into the next one's rollback.
TEST_F(UpgradeRunSingle, FlagsStartClear) {
    ScriptedMain main;
    // Both flags are preset as an earlier run might leave them; the download fails before the
    // copy, so only a cleared flag explains why no DoRestore follows.
    main.ProgramsTouched = true;
    main.DatabaseTouched = true;
    main.cbDownloadFTP.setChecked(true);
    main.results.download = false;
    EXPECT_FALSE(main.DoUpgrade());
    EXPECT_EQ(main.calls, std::vector<std::string>{"DoDownload []"});
    EXPECT_EQ(main.mLog.Lines().back(), kDataUntouched);
}

// "/A" without a window: the outcome that the exit code comes from.
TEST_F(UpgradeRunSingle, HeadlessOutcome) {
    for (const bool copied : {true, false}) {
        // The settings are written again before each pass, before the form is created.
        WriteSettings(FolderSettings("DELAVNICA"));
        ScriptedMain main;
        main.results.copy = copied;
        // FormCreate takes "/A" and FormActivate runs the upgrade; SwitchOutcome must then hold
        // the copy's result, from which the exit code comes.
        main.FormCreate({"/A"});
        main.FormActivate();
        EXPECT_EQ(main.SwitchOutcome, std::optional<bool>(copied));
        EXPECT_EQ(main.calls.front(), "DoCopyExe []");
        EXPECT_EQ(main.lStatus.Caption(), "Konec");
    }
}

} // namespace
} // namespace obnovnik
