/*
 * Tests how TMain switches between its company table and the Vantor setting. The switch is driven
 * by the PotDoPodjetij setting at start and by user clicks afterwards. Each test writes that
 * setting, runs FormCreate, then clicks cbVantor or fsPotDoPodjetij and checks the control states
 * and the warning boxes the harness records. A table that cannot be opened at start falls back
 * without a warning; one the user asks for gives one warning and the same fallback.
 */
#include "tmain_harness.h"

#include <gtest/gtest.h>

namespace obnovnik {
namespace {

using testing::TMainHarness;

// The company table's states; the data source cannot be reached here, so its error boxes are
// left aside and only the warnings count.
class Companies : public ::testing::Test, protected TMainHarness {
protected:
    // Creates Podjetje.db in the named folder, with three 30-character string fields and one
    // company row, and returns its path.
    std::string MakeTable(const std::string& folder) const {
        TLocalTable table;
        table.TableName = Folder(folder) + "/Podjetje.db";
        table.CreateTable({{"Podjetje", TFieldType::String, 30},
                           {"ServerName", TFieldType::String, 30},
                           {"DatabaseName", TFieldType::String, 30}});
        table.Open();
        table.Append();
        table.SetFieldString("Podjetje", "Kovina d.o.o.");
        table.SetFieldString("ServerName", "(LOCAL)");
        table.SetFieldString("DatabaseName", "Kovina");
        table.Post();
        table.Close();
        return table.TableName;
    }

    // The setting is written before FormCreate, because the state after start depends on it.
    void Start(TMain& main, const std::string& tablePath) {
        WriteSettings(FolderSettings() + "\"PotDoPodjetij\"=\"" + tablePath + "\"\n");
        main.FormCreate({});
    }

    // The two modes exclude each other. With the table open, cbVantor is unchecked, the Vantor
    // controls are disabled and the company-path controls are enabled. Without it, every one of
    // these flips.
    static void ExpectCompanyTableInUse(TMain& main, bool inUse) {
        EXPECT_EQ(main.tbPodjetje.Active(), inUse);
        EXPECT_EQ(main.cbVantor.Checked(), !inUse);
        EXPECT_EQ(main.lVantor.Enabled(), !inUse);
        EXPECT_EQ(main.Vantor.Enabled(), !inUse);
        EXPECT_EQ(main.lPodjetja.Enabled(), inUse);
        EXPECT_EQ(main.fPotDoPodjetij.Enabled(), inUse);
    }
};

TEST_F(Companies, TableAtStartIsUsed) {
    TMain main;
    Start(main, MakeTable("prva"));
    ExpectCompanyTableInUse(main, true);
    EXPECT_EQ(main.tbPodjetje.FieldAsString("DatabaseName"), "Kovina");
    EXPECT_TRUE(boxes->Texts(MsgIcon::Warning).empty());
}

TEST_F(Companies, MissingTableAtStartFallsBackSilently) {
    TMain main;
    Start(main, Dir() / "ni/Podjetje.db");
    ExpectCompanyTableInUse(main, false);
    EXPECT_TRUE(boxes->Texts(MsgIcon::Warning).empty());
}

TEST_F(Companies, UncheckingWithAFolderWarnsAndChecksAgain) {
    TMain main;
    // Given a folder, the program looks for Podjetje.db inside it, here '/Podjetje.db', finds none
    // and starts without the table.
    Start(main, "/");
    ExpectCompanyTableInUse(main, false);
    ASSERT_TRUE(main.UserClicked("cbVantor"));
    ExpectCompanyTableInUse(main, false);
    const auto warnings = boxes->Texts(MsgIcon::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    // Only the start of the warning and its closing parenthesis are checked; the text between them
    // is left open.
    EXPECT_EQ(warnings[0].rfind("Tabela podjetij '/Podjetje.db' ne obstaja ali pa nima prave "
                                "oblike!\r\n(",
                                0),
              0u)
        << warnings[0];
    EXPECT_EQ(warnings[0].back(), ')');
}

TEST_F(Companies, CheckingAndUncheckingSwitchesBetweenThem) {
    TMain main;
    Start(main, MakeTable("prva"));
    main.UserClicked("cbVantor");
    ExpectCompanyTableInUse(main, false);
    main.UserClicked("cbVantor");
    ExpectCompanyTableInUse(main, true);
}

TEST_F(Companies, ChoosingTables) {
    TMain main;
    Start(main, "/");
    const std::string first = MakeTable("prva");
    const std::string second = MakeTable("druga");
    std::vector<TFileDialogRequest> asked;
    std::optional<std::string> answer = first;
    main.OnOpenFileDialog = [&](const TFileDialogRequest& request) {
        asked.push_back(request);
        return answer;
    };

    // On the first choice the dialog opens at the folder of the setting, and the chosen file
    // becomes both the path text and the open table.
    ASSERT_TRUE(main.UserClicked("fsPotDoPodjetij"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Title, "Tabela podjetij");
    EXPECT_EQ(asked[0].Filter, "Podjetje.db|Podjetje.db|Vse (*.*)|*.*");
    EXPECT_EQ(asked[0].InitialDir, "/");
    EXPECT_EQ(main.fPotDoPodjetij.Text(), first);
    ExpectCompanyTableInUse(main, true);

    answer = second; // a second table while the first is open
    main.UserClicked("fsPotDoPodjetij");
    // With a table open, the dialog starts in that table's folder instead.
    EXPECT_EQ(asked.back().InitialDir, Folder("prva"));
    EXPECT_EQ(main.tbPodjetje.TableName, second);
    ExpectCompanyTableInUse(main, true);

    answer = std::nullopt; // cancel
    main.UserClicked("fsPotDoPodjetij");
    EXPECT_EQ(main.fPotDoPodjetij.Text(), second);
    ExpectCompanyTableInUse(main, true);

    // A file that exists but is not a table is rejected like a missing one: one warning and a
    // return to the Vantor setting.
    const std::string notATable = Folder("prva") + "/Podjetje.txt";
    std::ofstream(notATable) << "besedilo";
    answer = notATable;
    main.UserClicked("fsPotDoPodjetij");
    ExpectCompanyTableInUse(main, false);
    const auto warnings = boxes->Texts(MsgIcon::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Tabela podjetij '" + notATable +
                                    "' ne obstaja ali pa nima prave oblike!\r\n(",
                                0),
              0u)
        << warnings[0];
}

} // namespace
} // namespace obnovnik
