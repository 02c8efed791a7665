/*
 * Tests the cleanup of temporary files left behind by earlier runs. IsLeftoverName decides from
 * the folder kind and the name alone. RemoveLeftovers applies it to the programs, updates and
 * backups folders, deleting matches and returning their full paths.
 */
#include "../temp_dir.h"
#include "app/leftovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace obnovnik {
namespace {

struct NameCase {
    // The folder the name is judged for; the same name can match in one kind and not in another.
    TLeftoverFolder folder;
    const char* name;
    bool leftover;
};

// Only the program's own temporary names, and only in the folder where it makes them.
const NameCase kNames[] = {
    {TLeftoverFolder::Programs, ".obnovnik-a1B2c3", true},
    {TLeftoverFolder::Programs, ".obnovnik-nalaganje-Zx9yQ1", true},
    {TLeftoverFolder::Programs, ".mhzip-0badf00d", true},
    {TLeftoverFolder::Programs, ".obnovnik-notes.txt", false},
    {TLeftoverFolder::Programs, ".obnovnik", false},
    {TLeftoverFolder::Programs, "Racuni.EXE", false},
    {TLeftoverFolder::Programs, ".mhzip-0BADF00D", false},
    {TLeftoverFolder::Updates, ".mhzip-12345678", true},
    {TLeftoverFolder::Updates, "Download_1", false},
    {TLeftoverFolder::Updates, ".obnovnik", false},
    {TLeftoverFolder::Updates, ".obnovnik-a1B2c3", false},
    {TLeftoverFolder::Backups, "BKP20261213Programi.ZIP.Ab12Cd", true},
    {TLeftoverFolder::Backups, "PP20261213Podatki.ZIP.Ab12Cd", true},
    {TLeftoverFolder::Backups, ".Bkp20261213.txt.Ab12Cd", true},
    {TLeftoverFolder::Backups, "BkpVantor20261213020304.bak", true},
    {TLeftoverFolder::Backups, "BKP20261213Programi.ZIP", false},
    {TLeftoverFolder::Backups, "Bkp20261213.txt", false},
    {TLeftoverFolder::Backups, "Bkp20261213.txt.lock", false},
    {TLeftoverFolder::Backups, "Vantor.bak", false},
    {TLeftoverFolder::Backups, "moja.ZIP.Ab12Cd", false},
};

// In programs, the ".obnovnik-" and ".obnovnik-nalaganje-" names match, as does ".mhzip-" with a
// lower-case hex tail. Updates match only ".mhzip-". Backups match set files carrying an added
// dot-separated tail and .bak files with a fourteen-digit stamp. Finished set files, their lock
// and other .bak or .ZIP names never match.
TEST(Leftovers, OnlyTheProgramsOwnTemporaryNames) {
    for (const NameCase& c : kNames) {
        EXPECT_EQ(IsLeftoverName(c.folder, c.name), c.leftover) << c.name;
    }
}

TEST(Leftovers, RemovedFilesAndStagingFoldersTheRestStays) {
    TempDir dir;
    for (const char* folder : {"programi", "novosti", "backup"}) {
        std::filesystem::create_directories(dir / folder);
    }
    for (const char* name :
         {"programi/.obnovnik-a1B2c3", "programi/Racuni.EXE", "novosti/Download_1/Racuni.EXE",
          "backup/BkpVantor20261213020304.bak", "backup/BKP20261213Podatki.ZIP"}) {
        std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
        std::ofstream(dir / name) << "x";
    }
    // A staging folder with nested content must be removed as a whole.
    std::filesystem::create_directories(dir / "programi/.obnovnik-nalaganje-Zx9yQ1/sub");
    std::ofstream(dir / "programi/.obnovnik-nalaganje-Zx9yQ1/sub/a.dll") << "x";

    auto removed = RemoveLeftovers(dir / "programi", dir / "novosti", dir / "backup");
    // The test does not rely on the returned order, so it sorts first.
    std::sort(removed.begin(), removed.end());
    // Only the staging folder's own path is listed, not the files inside it, and every path is
    // full.
    EXPECT_EQ(removed, (std::vector<std::string>{dir / "backup/BkpVantor20261213020304.bak",
                                                 dir / "programi/.obnovnik-a1B2c3",
                                                 dir / "programi/.obnovnik-nalaganje-Zx9yQ1"}));
    // Ordinary files stay, including a folder in updates whose name is not a leftover name.
    for (const char* kept : {"programi/Racuni.EXE", "novosti/Download_1/Racuni.EXE",
                             "backup/BKP20261213Podatki.ZIP"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / kept)) << kept;
    }
    // Folders that are not there (a backup folder on a share not mounted) are no failure.
    EXPECT_TRUE(RemoveLeftovers(dir / "nima", "", dir / "nima2").empty());
}

} // namespace
} // namespace obnovnik
