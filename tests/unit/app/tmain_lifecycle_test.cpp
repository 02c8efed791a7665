/*
 * Tests TMain's lifecycle: form creation, activation and dispatch of the command switch, the copy
 * countdown, closing, and the start-up check that offers a newer Obnovnik.exe from the update
 * folder. Each test runs inside a TMainHarness, which gives it a fresh settings file and folders
 * and scripts the message-box answers (No unless the test queues others). RecordingMain overrides
 * the four step methods, so dispatch and the countdown can be checked by the order of calls
 * without doing real work. Program files are ELF or PE fixtures, with or without version numbers
 * 1.0.0.build, and start-up compares their builds.
 */
#include "fixtures/elf_writer.h"
#include "fixtures/pe_writer.h"
#include "tmain_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

namespace obnovnik {
namespace {

using testing::TMainHarness;

// Records which step ran; each returns what the test says.
class RecordingMain : public TMain {
public:
    // Each override appends its name to calls, and DoBackup also appends its prefix, then returns
    // result, so one flag makes every step succeed or fail.
    bool DoUpgrade() override { return Record("DoUpgrade"); }
    bool DoBackup(const std::string& prefix) override { return Record("DoBackup " + prefix); }
    bool DoRestore() override { return Record("DoRestore"); }
    bool DoCopyExe() override { return Record("DoCopyExe"); }

    // Calls in the order they ran. A test reads them after driving the form; result is shared by
    // all four steps.
    std::vector<std::string> calls;
    bool result = true;

private:
    bool Record(const std::string& call) {
        calls.push_back(call);
        return result;
    }
};

// SetUp points every folder into the test's own folder and sets program type DELAVNICA, so no test
// touches the default paths.
class Lifecycle : public ::testing::Test, protected TMainHarness {
protected:
    void SetUp() override { WriteSettings(FolderSettings("DELAVNICA")); }

    // Writes an ELF fixture called name into folder, creating the folder if needed. With build the
    // file carries version 1.0.0.build; with nullopt it has no version numbers at all.
    void WriteProgram(const std::string& folder, const std::string& name,
                      std::optional<uint16_t> build) const {
        fixtures::ElfSpec elf;
        if (build) {
            elf.version = FileVersionNumbers{1, 0, 0, *build};
        }
        const auto bytes = fixtures::BuildElf(elf).bytes;
        // Binary mode, so the fixture bytes reach the file unchanged.
        std::ofstream(Folder(folder) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
};

// One dispatch case: the argument given to FormCreate, the steps expected to run, and whether the
// form then requests its close.
struct DispatchCase {
    const char* name;
    std::string argument;
    std::vector<std::string> calls;
    bool closes;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase>, protected TMainHarness {};

TEST_P(Dispatch, FirstActivationOnly) {
    WriteSettings(FolderSettings("DELAVNICA"));
    RecordingMain main;
    // With every step failing, /B and /r still request a close while /a does not, as the cases
    // below show.
    main.result = false;
    main.FormCreate({GetParam().argument});
    // Activating twice proves a step runs on the first activation only; FirstActivation is cleared
    // afterwards.
    main.FormActivate();
    main.FormActivate();
    EXPECT_EQ(main.calls, GetParam().calls);
    EXPECT_EQ(main.CloseRequested(), GetParam().closes);
    EXPECT_FALSE(main.FirstActivation);
    EXPECT_EQ(main.Caption, "Avtomatsko nadgrajevanje");
}

// Switch letters are accepted in either case. /B runs the backup with prefix BKP. An empty or
// unknown switch runs nothing and leaves the form open.
INSTANTIATE_TEST_SUITE_P(Cases, Dispatch,
                         ::testing::Values(DispatchCase{"Upgrade", "/a", {"DoUpgrade"}, false},
                                           DispatchCase{"Backup", "/B", {"DoBackup BKP"}, true},
                                           DispatchCase{"Restore", "/r", {"DoRestore"}, true},
                                           DispatchCase{"None", "", {}, false},
                                           DispatchCase{"Other", "/X", {}, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- countdown ----------------------------------------------------------------------------

TEST_F(Lifecycle, CountdownTextsAndTheEleventhTick) {
    RecordingMain main;
    // /L starts the copy countdown on activation, using the default copy time of 10 s.
    main.FormCreate({"/L"});
    main.FormActivate();
    EXPECT_TRUE(main.CountdownActive);
    EXPECT_TRUE(main.Timer.isActive());
    std::vector<std::string> texts;
    // The listener records the status caption at each change, so texts holds exactly what the user
    // would see, one text per tick.
    main.Controls().AddListener([&](TControl& c, TChange) {
        if (&c == &main.lStatus) {
            texts.push_back(main.lStatus.Caption());
        }
    });
    // Ten ticks bring the count from 9 to 0 without copying.
    for (int tick = 1; tick <= 10; ++tick) {
        main.TimerTimer();
    }
    EXPECT_TRUE(main.calls.empty());
    // The eleventh tick shows -1 and runs DoCopyExe. The copy happens only once the count has
    // passed zero, not when it reaches it.
    main.TimerTimer();
    EXPECT_EQ(main.calls, std::vector<std::string>{"DoCopyExe"});
    std::vector<std::string> expected;
    // Eleven texts, from "9 s." at tick 1 down to "-1 s." at tick 11.
    for (int left = 9; left >= -1; --left) {
        expected.push_back("Do kopiranja še: " + std::to_string(left) + " s.");
    }
    EXPECT_EQ(texts, expected);
    EXPECT_FALSE(main.CountdownActive);
    EXPECT_FALSE(main.Timer.isActive());
    // result is true here, so a successful copy requests the close; the next test shows that a
    // failure keeps the form open.
    EXPECT_TRUE(main.CloseRequested());
    main.TimerTimer(); // a stray tick after the end does nothing more
    EXPECT_EQ(main.calls.size(), 1u);
}

TEST_F(Lifecycle, CountdownRunsInTheEventLoopAndStaysOpenOnFailure) {
    RecordingMain main;
    main.result = false;
    // 1 ms ticks let the real timer run to the end quickly inside the event loop.
    main.TickInterval = std::chrono::milliseconds(1);
    main.FormCreate({"/L"});
    // Copy time 3 gives ticks showing 2, 1, 0 and -1, so TickCount ends at 4, and the fourth tick
    // copies.
    main.fCopyTime.setText("3");
    main.FormActivate();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Events are processed until the countdown ends. The 20-second deadline stops a timer that
    // never fires from hanging the test.
    while (main.CountdownActive && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    EXPECT_EQ(main.calls, std::vector<std::string>{"DoCopyExe"});
    EXPECT_EQ(main.TickCount, 4);
    EXPECT_EQ(main.lStatus.Caption(), "Do kopiranja še: -1 s.");
    // DoCopyExe failed, so no close is requested.
    EXPECT_FALSE(main.CloseRequested());
}

// ---- close ----------------------------------------------------------------------------------

// Every setting written on close reads back unchanged at the next start.
TEST_F(Lifecycle, CloseSavesEverySettingForTheNextStart) {
    WriteSettings(FolderSettings("DELAVNICA"));
    // Member pointers let one table set each field before close and check it after the restart.
    // The values hold quotes, backslashes, semicolons and non-ASCII letters, and each must come
    // back unchanged.
    const std::pair<TEdit TMain::*, std::string> edits[] = {
        {&TMain::fMailTo, "nova@podpora.si"},
        {&TMain::fPotDoTempa, Dir() / "nadgradnje \"nove\""},
        {&TMain::fPotZaBackup, "\\\\streznik\\kopije\\Obnovnik"},
        {&TMain::fPotDoPrograma, Dir() / "programi čšž"},
        {&TMain::fPotDoPodjetij, "c:\\Podjetja\\"},
        {&TMain::fCopyTime, "15"},
        {&TMain::fRASService, "Klic v podjetje"},
        {&TMain::fRASPassword, "geslo;\"z\\znaki\""},
        {&TMain::fMailFrom, "skrbnik@podjetje.si"},
        {&TMain::fSMTP, "posta.podjetje.si"},
        {&TMain::eProxyHttp, "proxy.podjetje.si:3128"},
        {&TMain::eProxyFtp, "ftp-proxy:2121"},
    };
    const std::pair<TComboBox TMain::*, std::string> combos[] = {
        {&TMain::Vantor, "Vantor Žalec"},
        {&TMain::fFTPStrezniki, "ftp3.kestrom.si (Ponudnik)"},
    };
    {
        TMain main;
        main.FormCreate({});
        for (const auto& [field, value] : edits) {
            (main.*field).setText(value);
        }
        for (const auto& [field, value] : combos) {
            (main.*field).setText(value);
        }
        // Index 1 of fRASConnection is the setting that shows the dial-up fields; after the
        // restart this is checked through fRASService being visible.
        main.fRASConnection.setItemIndex(1);
        main.FormClose();
        // A close where everything saves shows no box at all.
        EXPECT_TRUE(boxes->shown.empty());
    }
    EXPECT_EQ(ReadSettingsFile().find("UserName"), std::string::npos); // only bSQL writes it
    // A fresh TMain reading the same file must show every value that was set.
    TMain next;
    next.FormCreate({});
    for (const auto& [field, value] : edits) {
        EXPECT_EQ((next.*field).Text(), value) << (next.*field).Name();
    }
    for (const auto& [field, value] : combos) {
        EXPECT_EQ((next.*field).Text(), value) << (next.*field).Name();
    }
    EXPECT_EQ(next.fRASConnection.ItemIndex(), 1);
    EXPECT_TRUE(next.fRASService.Visible());
}

TEST_F(Lifecycle, CloseWritesTheLogFile) {
    TMain main;
    main.FormCreate({});
    // Log lines are kept by the form. FormClose writes them, each ended by a newline, into one
    // file in the update folder, which FolderSettings sets to novosti.
    main.Log("Začetek: Nadgradnja (946)");
    main.Log("Konec: Nadgradnja uspešna");
    main.FormClose();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(Folder("novosti"))) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    // The file name is Obnovnik_, then fourteen digits starting with 20, then .log.
    EXPECT_TRUE(
        std::regex_match(files[0].filename().string(), std::regex(R"(Obnovnik_20\d{12}\.log)")));
    std::ifstream in(files[0]);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text, "Začetek: Nadgradnja (946)\nKonec: Nadgradnja uspešna\n");
}

TEST_F(Lifecycle, LogThatCannotBeSavedStillSavesSettings) {
    TMain main;
    main.FormCreate({});
    // A folder that does not exist, so the log file cannot be created.
    main.fPotDoTempa.setText(Dir() / "ni-mape");
    main.Log("Napaka: 'nekaj'");
    main.FormClose();
    // Exactly one error box, naming the log path that failed. The settings are still saved with
    // the new folder, so a failed log does not stop the save.
    const auto errors = boxes->Texts(MsgIcon::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(Dir() / "ni-mape/Obnovnik_"), std::string::npos) << errors[0];
    EXPECT_NE(ReadSettingsFile().find("\"PotDoTempa\"=\"" + Dir() / "ni-mape" + "\""),
              std::string::npos);
}

// ---- self-replacement --------------------------------------------------------------------------

struct ReplaceCase {
    // One self-replacement case: the builds of Obnovnik.exe in the program and update folders,
    // whether the files carry version numbers, and whether the user is asked.
    const char* name;
    std::optional<uint16_t> installed; // nullopt: no file
    // nullopt: no file in the update folder.
    std::optional<uint16_t> offered;
    bool versioned;
    bool asks;
};

class SelfReplacement : public ::testing::TestWithParam<ReplaceCase>, protected TMainHarness {};

TEST_P(SelfReplacement, AsksOnlyForANewerBuild) {
    const ReplaceCase& c = GetParam();
    WriteSettings(FolderSettings("DELAVNICA"));
    // Both files are named Obnovnik.exe. When versioned is false, neither file has version
    // numbers, whatever its build.
    const auto write = [&](const std::string& folder, uint16_t build) {
        fixtures::ElfSpec elf;
        if (c.versioned) {
            elf.version = FileVersionNumbers{1, 0, 0, build};
        }
        const auto bytes = fixtures::BuildElf(elf).bytes;
        std::ofstream(Folder(folder) + "/Obnovnik.exe", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    if (c.installed) {
        write("programi", *c.installed);
    }
    if (c.offered) {
        write("novosti", *c.offered);
    }
    TMain main;
    bool started = false;
    // The launch is replaced so that it only sets started. It must not run, because the scripted
    // boxes answer No.
    main.StartProgram = [&](const std::string&, const std::vector<std::string>&, std::string&) {
        return started = true;
    };
    main.FormCreate({});
    // A question comes only when both files exist, both are versioned, and the offered build is
    // strictly newer. 120 against 121 asks; 121 against 121 and 122 against 121 do not.
    EXPECT_EQ(boxes->shown.size(), c.asks ? 1u : 0u);
    EXPECT_FALSE(started); // answered No
    EXPECT_FALSE(main.Terminated());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfReplacement,
    ::testing::Values(ReplaceCase{"Newer", 120, 121, true, true},
                      ReplaceCase{"Equal", 121, 121, true, false},
                      ReplaceCase{"Older", 122, 121, true, false},
                      ReplaceCase{"NoneInUpdateFolder", 120, std::nullopt, true, false},
                      ReplaceCase{"NoneInProgramFolder", std::nullopt, 121, true, false},
                      ReplaceCase{"NoVersions", 120, 121, false, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Lifecycle, SelfReplacementStartsTheToolWithTheParameterText) {
    // The program file names differ in case between the two folders and are still matched.
    // zamudnik.EXE, which has no version, is the program that gets started.
    WriteProgram("programi", "OBNOVNIK.EXE", 120);
    WriteProgram("novosti", "obnovnik.exe", 121);
    WriteProgram("programi", "zamudnik.EXE", std::nullopt);
    // CopyTime 7 reaches the tool as /T:7.
    WriteSettings(FolderSettings("DELAVNICA") + "\"CopyTime\"=dword:00000007\n");
    // Yes to the one question, so the tool is started.
    boxes->answers = {MsgResult::Yes};
    TMain main;
    std::string program;
    std::vector<std::string> arguments;
    main.StartProgram = [&](const std::string& p, const std::vector<std::string>& a, std::string&) {
        program = p;
        arguments = a;
        return true;
    };
    // The lower-case /l is passed on as /P:/L.
    main.FormCreate({"/l"});
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].text,
              "Na voljo je novejša različica programa Obnovnik!\r\nAli jo želite namestiti?\r\n\r\n"
              "Takoj po namestitvi se bo samodejno zagnala novejša različica programa Obnovnik.");
    const std::string installed = Folder("programi") + "/OBNOVNIK.EXE";
    EXPECT_EQ(program, Folder("programi") + "/zamudnik.EXE");
    // The tool receives the offered file after /S:, the installed path after both /D: and /E:, the
    // delay after /T:, and the switch after /P:.
    EXPECT_EQ(arguments,
              (std::vector<std::string>{"/S:" + Folder("novosti") + "/obnovnik.exe",
                                        "/D:" + installed, "/T:7", "/E:" + installed, "/P:/L"}));
    // DelayedCopyParameters renders the same items as a single text.
    EXPECT_EQ(main.DelayedCopyParameters("/n/Obnovnik.exe", "/p/Obnovnik.exe"),
              "\"/S:/n/Obnovnik.exe\" \"/D:/p/Obnovnik.exe\" \"/T:7\" \"/E:/p/Obnovnik.exe\" "
              "/P:/L\"");
    main.CommandSwitch.clear();
    // With CommandSwitch cleared, nothing follows /P: and the other items are unchanged.
    EXPECT_EQ(main.DelayedCopyParameters("/n/O.exe", "/p/O.exe"),
              "\"/S:/n/O.exe\" \"/D:/p/O.exe\" \"/T:7\" \"/E:/p/O.exe\" /P:\"");
    // Starting the tool ends this instance with code 3. When the start fails, the instance keeps
    // running, as a later test shows.
    EXPECT_TRUE(main.Terminated());
    EXPECT_EQ(main.TerminationCode(), 3);
}

TEST_F(Lifecycle, WindowsProgramInTheUpdateFolderIsNotOffered) {
    WriteSettings(FolderSettings("DELAVNICA"));
    WriteProgram("programi", "Obnovnik.exe", 120);
    // A PE file with a higher build is not offered. There is no box and no start, and the log gets
    // one notice naming the file.
    const auto windows = fixtures::BuildPe({false, FileVersionNumbers{1, 0, 0, 121}}).bytes;
    std::ofstream(Folder("novosti") + "/Obnovnik.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(windows.data()),
               static_cast<std::streamsize>(windows.size()));
    boxes->answers = {MsgResult::Yes};
    TMain main;
    bool started = false;
    main.StartProgram = [&](const std::string&, const std::vector<std::string>&, std::string&) {
        return started = true;
    };
    main.FormCreate({});
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_FALSE(started);
    EXPECT_FALSE(main.Terminated());
    EXPECT_EQ(main.mLog.Lines(), (std::vector<std::string>{
                                     "Obvestilo: '" + Folder("novosti") +
                                     "/Obnovnik.exe' ni program za ta sistem, zato ni nameščen."}));
}

TEST_F(Lifecycle, ToolThatCannotStartKeepsTheOldVersionRunning) {
    WriteProgram("programi", "Obnovnik.exe", 120);
    WriteProgram("novosti", "Obnovnik.exe", 121);
    boxes->answers = {MsgResult::Yes};
    TMain main;
    // StartProgram is left as it is, so a real launch is attempted. It fails because the program
    // folder holds no Zamudnik.exe.
    main.ProgramPath = Folder("programi") + "/Obnovnik.exe";
    main.FormCreate({});
    EXPECT_FALSE(main.Terminated());
    const auto errors = boxes->Texts(MsgIcon::Error);
    // One error names the missing tool. Start-up then carries on and reads the own build, 120,
    // from ProgramPath.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("'" + Folder("programi") + "/Zamudnik.exe'"), std::string::npos)
        << errors[0];
    EXPECT_EQ(main.OwnBuild, "120"); // the start-up went on
}

} // namespace
} // namespace obnovnik
