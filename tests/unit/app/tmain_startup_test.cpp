/*
 * Tests what TMain's FormCreate does at start. It reads the settings file into the controls, or
 * uses defaults when the file is empty. It applies the mode chosen by ProgramType and the OLAP
 * flag, and it stops or cuts short on bad settings. Further tests cover the SQL login round trip
 * through bSQL and the named-control model that user actions go through (UserClicked, UserEdited,
 * UserSelected), including the proxy search dialog. Each test gets a fresh settings file from
 * TMainHarness, and every question box answers No.
 */
#include "app/tmain_settings.h"
#include "tmain_harness.h"

#include <gtest/gtest.h>

namespace obnovnik {
namespace {

using testing::ScriptedBoxes;
using testing::TMainHarness;

class StartUp : public ::testing::Test, protected TMainHarness {};

TEST_F(StartUp, DefaultsFromEmptySettings) {
    TMain main;
    // At start ProgramPath is written back to the settings as ObnovnikPath.
    main.ProgramPath = "/usr/bin/obnovnik";
    main.FormCreate({});
    EXPECT_FALSE(main.Terminated());
    EXPECT_EQ(main.fMailTo.Text(), defaults::kMailTo);
    EXPECT_EQ(main.fCopyTime.Text(), "10");
    EXPECT_EQ(main.fMailFrom.Text(), defaults::kMailFrom);
    EXPECT_EQ(main.fRASService.Text(), "");
    EXPECT_EQ(main.fRASPassword.Text(), "");
    // With empty settings the folders take fixed default paths, and the companies path defaults to
    // the root.
    EXPECT_EQ(main.fPotDoTempa.Text(), "/opt/kestrom/Upgrade");
    EXPECT_EQ(main.fPotDoPodjetij.Text(), "/");
    EXPECT_EQ(main.fPotZaBackup.Text(), "/opt/kestrom/Backup");
    EXPECT_EQ(main.fPotDoPrograma.Text(), "/opt/kestrom");
    EXPECT_EQ(main.fSMTP.Text(), defaults::kSmtp);
    EXPECT_EQ(main.fFTPStrezniki.Text(), defaults::kFtpServer);
    // The FTP server list holds four entries.
    EXPECT_EQ(main.fFTPStrezniki.Items().size(), 4u);
    EXPECT_EQ(main.Vantor.Text(), "msKestrom");
    EXPECT_EQ(main.eProxyHttp.Text(), "");
    EXPECT_EQ(main.eProxyFtp.Text(), "");
    EXPECT_EQ(main.fRASConnection.ItemIndex(), 0);
    EXPECT_EQ(main.eUserName.Text(), "sa");
    EXPECT_EQ(main.ePassword.Text(), "");
    // With no ProgramType the mode is admin, and without the flag there is no OLAP.
    EXPECT_TRUE(main.AdminMode);
    EXPECT_FALSE(main.OlapAvailable);
    EXPECT_EQ(main.rgPodporaPosiljanje.ItemIndex(), 0);
    // DateStamp holds eight characters.
    EXPECT_EQ(main.DateStamp.size(), 8u);
    EXPECT_TRUE(main.VersionCheck);
    EXPECT_TRUE(main.FirstActivation);
    // "/" is no table: the data source is used, and its parameters cannot be read here.
    EXPECT_TRUE(main.cbVantor.Checked());
    // The ODBC configuration set up by Application() has no data sources, so the lookup fails,
    // giving exactly one error that names the default alias.
    ASSERT_EQ(boxes->Texts(MsgIcon::Error).size(), 1u);
    EXPECT_NE(boxes->Texts(MsgIcon::Error)[0].find("'msKestrom'"), std::string::npos);
    EXPECT_NE(ReadSettingsFile().find("\"ObnovnikPath\"=\"/usr/bin/obnovnik\""), std::string::npos);
    // Nothing else is written at start.
    EXPECT_EQ(ReadSettingsFile().find("MailTo"), std::string::npos);
}

TEST_F(StartUp, StoredSettingsRead) {
    // Values sit under three keys: program settings, the SQL user name, and the flag under
    // OrvoUpgrade. CopyTime and RASConnection are dwords and come back as the text "7" and item
    // index 1.
    WriteSettings("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n"
                  "\"MailTo\"=\"a@b.si\"\n\"CopyTime\"=dword:00000007\n"
                  "\"MailFrom\"=\"c@d.si\"\n\"RASService\"=\"Klic\"\n\"RASPassword\"=\"rp\"\n"
                  "\"PotDoTempa\"=\"/n\"\n\"PotDoPodjetij\"=\"/t/Podjetje.db\"\n"
                  "\"PotZaBackup\"=\"/b\"\n\"PotDoPrograma\"=\"/p\"\n\"SMTP\"=\"mail:25\"\n"
                  "\"FTPServer\"=\"ftp2.kestrom.si (Arnes)\"\n\"AliasName\"=\"Drugi\"\n"
                  "\"ProxyHttp\"=\"proxy:8080\"\n\"ProxyFtp\"=\"proxy:21\"\n"
                  "\"ProgramType\"=\"DELAVNICA\"\n\"RASConnection\"=dword:00000001\n\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\SQL]\n\"UserName\"=\"vantor\"\n\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\OrvoUpgrade]\n"
                  "\"Obnovnik\"=dword:00000001\n");
    TMain main;
    main.FormCreate({});
    EXPECT_EQ(main.fMailTo.Text(), "a@b.si");
    EXPECT_EQ(main.fCopyTime.Text(), "7");
    EXPECT_EQ(main.fMailFrom.Text(), "c@d.si");
    EXPECT_EQ(main.fRASService.Text(), "Klic");
    EXPECT_EQ(main.fRASPassword.Text(), "rp");
    EXPECT_EQ(main.fPotDoTempa.Text(), "/n");
    EXPECT_EQ(main.fPotDoPodjetij.Text(), "/t/Podjetje.db");
    EXPECT_EQ(main.fPotZaBackup.Text(), "/b");
    EXPECT_EQ(main.fPotDoPrograma.Text(), "/p");
    EXPECT_EQ(main.fSMTP.Text(), "mail:25");
    EXPECT_EQ(main.fFTPStrezniki.Text(), "ftp2.kestrom.si (Arnes)");
    EXPECT_EQ(main.Vantor.Text(), "Drugi");
    EXPECT_EQ(main.eProxyHttp.Text(), "proxy:8080");
    EXPECT_EQ(main.eProxyFtp.Text(), "proxy:21");
    EXPECT_EQ(main.eUserName.Text(), "vantor");
    // OlapAvailable comes from the OrvoUpgrade flag. AdminMode is false because ProgramType is
    // DELAVNICA.
    EXPECT_TRUE(main.OlapAvailable);
    EXPECT_FALSE(main.AdminMode);
    EXPECT_EQ(main.fRASConnection.ItemIndex(), 1);
    EXPECT_TRUE(main.fRASService.Visible());
    // A workstation never logs in to the database at start.
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(StartUp, SettingsStoreThatCannotBeChangedStops) {
    // A line that is not a value makes the store impossible to change. Start stops with code 1 and
    // one error, and the file is left exactly as it was.
    WriteSettings("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\nnot a value line\n");
    const std::string before = ReadSettingsFile();
    TMain main;
    main.FormCreate({});
    EXPECT_TRUE(main.Terminated());
    EXPECT_EQ(main.TerminationCode(), 1);
    EXPECT_EQ(
        boxes->Texts(MsgIcon::Error),
        std::vector<std::string>{"Ne morem generirati ključa KESTROM, zato ne morem nadaljevati"});
    EXPECT_EQ(ReadSettingsFile(), before);
}

TEST_F(StartUp, MalformedPasswordSkipsTheRest) {
    // The malformed Password gives one error. Values read before it are kept, but the rest of
    // start-up is skipped: the mode is not applied and the own build stays empty, while the
    // command switch is already stored.
    WriteSettings(FolderSettings() +
                  "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\SQL]\n\"Password\"=\"ZZ\"\n");
    TMain main;
    main.FormCreate({"/B"});
    EXPECT_FALSE(main.Terminated());
    EXPECT_EQ(boxes->Texts(MsgIcon::Error).size(), 1u);
    EXPECT_EQ(main.fPotDoTempa.Text(), Folder("novosti"));
    EXPECT_FALSE(main.AdminMode); // the mode was never applied
    EXPECT_EQ(main.OwnBuild, "");
    EXPECT_EQ(main.CommandSwitch, "/B");
}

TEST_F(StartUp, SqlLoginWrittenAndReadBack) {
    WriteSettings(FolderSettings("DELAVNICA"));
    {
        TMain main;
        main.FormCreate({});
        // Edits go through UserEdited, as typing would, and bSQL writes the login and confirms
        // with one information box.
        main.UserEdited("eUserName", "uporabnik");
        main.UserEdited("ePassword", "Geslo čšž 1");
        ASSERT_TRUE(main.UserClicked("bSQL"));
        EXPECT_EQ(boxes->Texts(MsgIcon::Information),
                  std::vector<std::string>{"SQL avtorizacija zapisana."});
    }
    EXPECT_EQ(ReadSettingsFile().find("Geslo"), std::string::npos); // enciphered
    // A new TMain reads the login back, the non-ASCII letters of the password included.
    TMain again;
    again.FormCreate({});
    EXPECT_EQ(again.eUserName.Text(), "uporabnik");
    EXPECT_EQ(again.ePassword.Text(), "Geslo čšž 1");
}

TEST_F(StartUp, SqlLoginNotWrittenReportsNoSuccess) {
    WriteSettings(FolderSettings("DELAVNICA"));
    TMain main;
    main.FormCreate({});
    // Replacing the file after start makes the bSQL write fail, so no success box is shown.
    WriteSettings("garbage\n"); // the file turns unreadable
    main.bSQLClick();
    EXPECT_TRUE(boxes->Texts(MsgIcon::Information).empty());
    EXPECT_EQ(boxes->Texts(MsgIcon::Error).size(), 2u); // open, then write: once, for UserName
}

// ---- modes ----------------------------------------------------------------------------------

struct ModeCase {
    const char* name;
    // The ProgramType value, whether the OLAP flag is 1, and the expected AdminMode.
    const char* programType;
    bool olap;
    bool admin;
    // One letter per box, in the order of `order` below: 'X' checked and enabled, '.' unchecked
    // and enabled, '-' unchecked and disabled.
    const char* boxes;
};

class Modes : public ::testing::TestWithParam<ModeCase>, protected TMainHarness {};

TEST_P(Modes, Table) {
    const ModeCase& c = GetParam();
    // The OLAP flag is written as dword 1 or 0 under OrvoUpgrade.
    WriteSettings(FolderSettings(c.programType) +
                  "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\OrvoUpgrade]\n\"Obnovnik\"=dword:" +
                  (c.olap ? "00000001" : "00000000") + "\n");
    TMain main;
    main.FormCreate({});
    EXPECT_EQ(main.AdminMode, c.admin);
    // Admin mode shows all of these controls, and workstation mode hides all of them. bBackup and
    // bDelaj are visible in both modes.
    for (TControl* control : std::initializer_list<TControl*>{
             &main.bPosljiPodatke, &main.bRestore, &main.tsInternet, &main.tsVarnostnekopije,
             &main.tsPodpora, &main.lVantor, &main.Vantor, &main.cbVantor, &main.lPodjetja,
             &main.fPotDoPodjetij, &main.fsPotDoPodjetij, &main.lPotZaBackup, &main.fPotZaBackup,
             &main.fsPotZaBackup}) {
        EXPECT_EQ(control->Visible(), c.admin) << control->Name();
    }
    // Only upper-case ADMIN gives admin mode, and lower-case admin is a workstation even with
    // OLAP. In admin mode cbNadgradiOlap is enabled and checked only with OLAP. A workstation has
    // only cbNadgradiPrograme checked, and only it and cbNadgradiVse enabled.
    const std::vector<TCheckBox*> order = {&main.cbDownloadFTP,      &main.cbNadgradiVse,
                                           &main.cbShraniPrograme,   &main.cbShraniPodatke,
                                           &main.cbNadgradiPrograme, &main.cbNadgradiPodatke,
                                           &main.cbNadgradiOlap};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i]->Checked(), c.boxes[i] == 'X') << order[i]->Name();
        EXPECT_EQ(order[i]->Enabled(), c.boxes[i] != '-') << order[i]->Name();
    }
    EXPECT_TRUE(main.bBackup.Visible());
    EXPECT_TRUE(main.bDelaj.Visible());
}

// Boxes: DownloadFTP, NadgradiVse, ShraniPrograme, ShraniPodatke, NadgradiPrograme,
// NadgradiPodatke, NadgradiOlap.
INSTANTIATE_TEST_SUITE_P(
    Cases, Modes,
    ::testing::Values(ModeCase{"Admin", "ADMIN", false, true, "X.XXXX-"},
                      ModeCase{"AdminWithOlap", "ADMIN", true, true, "X.XXXXX"},
                      ModeCase{"LowerCaseAdminIsWorkstation", "admin", true, false, "-.--X--"},
                      ModeCase{"Workstation", "DELAVNICA", false, false, "-.--X--"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(StartUp, DialUpFieldsFollowTheConnection) {
    WriteSettings(FolderSettings("DELAVNICA"));
    TMain main;
    main.FormCreate({});
    // The four dial-up controls show only while fRASConnection is at index 1, and hide again at 0.
    const std::vector<TControl*> dialUp = {&main.lRASService, &main.fRASService, &main.lRASPassword,
                                           &main.fRASPassword};
    for (TControl* c : dialUp) {
        EXPECT_FALSE(c->Visible()) << c->Name();
    }
    ASSERT_TRUE(main.UserSelected("fRASConnection", 1));
    for (TControl* c : dialUp) {
        EXPECT_TRUE(c->Visible()) << c->Name();
    }
    main.UserSelected("fRASConnection", 0);
    EXPECT_FALSE(main.fRASService.Visible());
}

// ---- the control model ------------------------------------------------------------------------

TEST_F(StartUp, ControlsByNameAndTheirActions) {
    TMain main;
    // Every listed name must be found among the controls, even on a TMain that has not run
    // FormCreate.
    for (const char* name : {"fPotDoTempa",
                             "fPotDoPodjetij",
                             "fPotZaBackup",
                             "fPotDoPrograma",
                             "fMailTo",
                             "fCopyTime",
                             "fMailFrom",
                             "fRASService",
                             "fRASPassword",
                             "fSMTP",
                             "fFTPStrezniki",
                             "Vantor",
                             "eProxyHttp",
                             "eProxyFtp",
                             "eUserName",
                             "ePassword",
                             "fRASConnection",
                             "cbDownloadFTP",
                             "cbNadgradiVse",
                             "cbShraniPrograme",
                             "cbShraniPodatke",
                             "cbNadgradiPrograme",
                             "cbNadgradiPodatke",
                             "cbNadgradiOlap",
                             "cbVantor",
                             "rgPodporaPosiljanje",
                             "bDelaj",
                             "bBackup",
                             "bRestore",
                             "bPosljiPodatke",
                             "bSQL",
                             "bIskanjeProxyHttp",
                             "fsPotDoTempa",
                             "fsPotZaBackup",
                             "fsPotDoPrograma",
                             "fsPotDoPodjetij",
                             "lStatus",
                             "lVantor",
                             "lPodjetja",
                             "lPotZaBackup",
                             "lRASService",
                             "lRASPassword",
                             "tsInternet",
                             "tsVarnostnekopije",
                             "tsPodpora",
                             "tsNadgradnja",
                             "tsSQL",
                             "mLog"}) {
        EXPECT_NE(main.Controls().Find(name), nullptr) << name;
    }
    std::vector<std::string> heard;
    // A listener hears every change together with its kind; this one keeps only Enabled changes.
    main.Controls().AddListener([&](TControl& c, TChange change) {
        if (change == TChange::Enabled) {
            heard.push_back(c.Name());
        }
    });
    main.cbShraniPrograme.setEnabled(false);
    EXPECT_EQ(heard, std::vector<std::string>{"cbShraniPrograme"});
    // A disabled box takes no click; an unknown name is refused.
    EXPECT_FALSE(main.UserClicked("cbShraniPrograme"));
    EXPECT_FALSE(main.cbShraniPrograme.Checked());
    EXPECT_FALSE(main.UserClicked("niGumba"));
    // Index 2 is refused while index 1 is taken.
    EXPECT_FALSE(main.UserSelected("rgPodporaPosiljanje", 2));
    EXPECT_TRUE(main.UserSelected("rgPodporaPosiljanje", 1));
    EXPECT_EQ(main.rgPodporaPosiljanje.ItemIndex(), 1);
}

TEST_F(StartUp, ProxySearchDialogFollowsTheMainWindow) {
    TMain main;
    TIskanjeProxyF& dialog = main.IskanjeProxyF;
    // Before any use, the dialog shows protocol 1 and port 21.
    EXPECT_EQ(dialog.rgProtokol.ItemIndex(), 1);
    EXPECT_EQ(dialog.ePortOd.Text(), "21");
    main.eProxyHttp.setText("proxy.podjetje.si:8080");
    int shown = 0;
    main.OnShowProxySearch = [&] { ++shown; };
    // The click calls OnShowProxySearch once and copies the host part of eProxyHttp, without
    // :8080, into the dialog.
    ASSERT_TRUE(main.UserClicked("bIskanjeProxyHttp"));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(dialog.eProxy.Text(), "proxy.podjetje.si");
    // Protocol 0 sets both ports to 80 and protocol 1 sets both to 21, overwriting the 8080 typed
    // in between.
    ASSERT_TRUE(dialog.Controls().UserSelected("rgProtokol", 0));
    EXPECT_EQ(dialog.ePortOd.Text(), "80");
    EXPECT_EQ(dialog.ePortDo.Text(), "80");
    ASSERT_TRUE(dialog.Controls().UserEdited("ePortOd", "8080"));
    ASSERT_TRUE(dialog.Controls().UserSelected("rgProtokol", 1));
    EXPECT_EQ(dialog.ePortOd.Text(), "21");
    EXPECT_EQ(dialog.ePortDo.Text(), "21");
    // FormShow copies eProxyHttp again; with no colon, the whole text is the host.
    main.eProxyHttp.setText("brez-porta");
    dialog.FormShow();
    EXPECT_EQ(dialog.eProxy.Text(), "brez-porta");
}

} // namespace
} // namespace obnovnik
