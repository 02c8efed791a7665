#include "backup_site.h"

#include "fixtures/elf_writer.h"
#include "unit/app/upgrade_tools.h"

#include <string>
#include <vector>

namespace obnovnik::testing {
namespace {

using Lines = std::vector<std::string>;

std::string Naziv() {
    const auto rows = BackupSite::Rows(*BackupSite::local, "Vantor", "select Naziv from Artikli");
    return rows.empty() ? "" : rows.front();
}

// A program of this machine with a build, and a tag at its end that tells the copies apart.
std::string Program(uint16_t build, const std::string& tag) {
    fixtures::ElfSpec elf;
    elf.version = FileVersionNumbers{1, 0, 0, build};
    const auto bytes = fixtures::BuildElf(elf).bytes;
    return std::string(bytes.begin(), bytes.end()) + tag;
}

// The database tool changes the database before it reports its failure, as a tool that stops
// half-way does; the real step runs it.
class HalfUpgradingMain : public TMain {
public:
    bool DoBazovnik() override {
        BackupSite::Run(*BackupSite::local, "Vantor", {"update Artikli set Naziv = 'Nadgrajen'"});
        return TMain::DoBazovnik();
    }
};

class UpgradeRunOnSite : public BackupTest {};

TEST_F(UpgradeRunOnSite, FailedDatabaseUpgradeRestoresProgramsThenTheDatabase) {
    Settings();
    BackupSite::Run(*BackupSite::local, "Vantor", {"update Artikli set Naziv = 'Vijak'"});
    WriteFile("programi", "Vantor.exe", Program(946, "stari"));
    WriteFile("novosti", "Vantor.exe", Program(947, "novi"));
    WriteFile("novosti", "dlProgramiObnovnik.txt", "Vantor;Vantor.exe;947\r\n");
    const std::string updates = Folder("novosti");
    WriteBuildDescription(updates, "947", "947 ");
    WriteUpgradeTool(updates, "Bazovnik.EXE", "Bazovnik.LOG", "INFO Baza delno nadgrajena\r\n", 0,
                     Dir().path().string());

    HalfUpgradingMain main;
    Start(main);
    main.OwnBuild = "1";
    // The download has its own tests against the maker's servers.
    main.cbDownloadFTP.setChecked(false);
    ASSERT_TRUE(main.cbShraniPrograme.Checked() && main.cbShraniPodatke.Checked() &&
                main.cbNadgradiPrograme.Checked() && main.cbNadgradiPodatke.Checked());
    ASSERT_TRUE(main.UserClicked("bDelaj"));

    EXPECT_EQ(main.mLog.Lines(),
              (Lines{"Začetek: Nadgradnja (1)",
                     "Začetek: Shranjevanje varnostne kopije",
                     "Programi: OK",
                     "Novosti: OK",
                     "Podatki: OK 'Vantor'",
                     "Konec: Shranjevanje varnostne kopije",
                     "Začetek: Nadgradnja programov",
                     "Nova verzija: Vantor (946->947)",
                     "Konec: Nadgradnja programov",
                     "Začetek: Nadgradnja podatkovne baze",
                     "Napaka: 'Bazovnik.exe: 'Baza delno nadgrajena''",
                     "Konec: Nadgradnja podatkovne baze (947)",
                     "Konec: Nadgradnja ni bila uspešna",
                     "Začetek: Nalaganje varnostne kopije",
                     "Programi: OK",
                     "Novosti: OK",
                     "Konec: Nalaganje varnostne kopije",
                     "Obvestilo: Vzpostavljeno je stanje programov in novosti pred nadgradnjo.",
                     "Začetek: Nalaganje varnostne kopije",
                     "Podatki: OK 'Vantor'",
                     "Konec: Nalaganje varnostne kopije",
                     "Obvestilo: Vzpostavljeno je stanje podatkov pred nadgradnjo."}));
    EXPECT_EQ(ReadFile("programi", "Vantor.exe"), Program(946, "stari"));
    EXPECT_EQ(Naziv(), "Vijak");
    EXPECT_EQ(main.lStatus.Caption(), "Konec");
    EXPECT_TRUE(main.cbShraniPrograme.Checked());
    EXPECT_TRUE(main.cbShraniPodatke.Checked());
    EXPECT_TRUE(boxes->shown.empty()) << boxes->shown.front().text;
}

} // namespace
} // namespace obnovnik::testing
