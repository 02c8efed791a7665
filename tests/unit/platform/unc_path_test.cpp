/*
 * Tests WorkstationPath, which turns a \\server\share\rest path into a local path through the
 * mount table named by OBNOVNIK_MOUNTS. The fixture writes its own table into a temporary folder
 * and points the variable at it. Paths that are not UNC pass through unchanged. A share without a
 * fitting mount throws Exception with a fixed message.
 */
#include "platform/unc_path.h"

#include "platform/exception.h"
#include "unit/scoped_env.h"
#include "unit/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace obnovnik {
namespace {

// A mount table of this test's own, as the kernel writes it: blanks escaped as "\040".
class UncPathTest : public ::testing::Test {
protected:
    UncPathTest() {
        // Members are initialized before this body runs, so table names a file in dir and the
        // variable already points at it.
        std::ofstream(table) << "proc /proc proc rw,relatime 0 0\n"
                                "//Server/Backup /mnt/backup cifs rw,vers=3.0 0 0\n"
                                "//server/podatki/ /mnt/Skupni\\040podatki smb3 rw 0 0\n"
                                "//nas/arhiv /mnt/arhiv-star cifs rw 0 0\n"
                                "//nas/arhiv /mnt/arhiv cifs rw 0 0\n"
                                "//nas/delno/mapa /mnt/delno cifs rw 0 0\n"
                                "//tuj/nfs /mnt/nfs nfs4 rw 0 0\n"
                                "//back/slash /mnt/a\\134b cifs rw 0 0\n";
    }

    TempDir dir;
    std::string table = dir / "mounts";
    // Declared after table, so table.c_str() is valid when the variable is set.
    ScopedEnv env{"OBNOVNIK_MOUNTS", table.c_str()};
};

TEST_F(UncPathTest, TranslatesThroughTheMountOfTheShare) {
    struct Case {
        const char* path;
        std::optional<std::string> local; // empty: refused
    };
    // Server and share match in any case, and a trailing slash on the mount source is ignored.
    // \040 and \134 in the mount point become a blank and a backslash. The nfs4 entry and a mount
    // of a folder inside a share do not serve. A missing server or share, or any ".." step (with
    // either slash), is refused. A doubled backslash keeps its empty step as "//".
    const Case cases[] = {
        {"\\\\Server\\Backup\\Dnevno\\Bkp20260101.txt", "/mnt/backup/Dnevno/Bkp20260101.txt"},
        {"\\\\SERVER\\backup\\x.bak", "/mnt/backup/x.bak"},
        {"\\\\server\\Podatki\\Test.txt", "/mnt/Skupni podatki/Test.txt"},
        {"\\\\Server\\Backup", "/mnt/backup"},
        {"\\\\Server\\Backup\\", "/mnt/backup"},
        {"\\\\Server\\Backup\\\\etc", "/mnt/backup//etc"},
        // Mounted twice: the one on top serves.
        {"\\\\nas\\arhiv\\a", "/mnt/arhiv/a"},
        {"\\\\back\\slash\\f", "/mnt/a\\b/f"},
        {"/home/uporabnik/Backup", "/home/uporabnik/Backup"},
        {"relativna\\mapa", "relativna\\mapa"},
        {"\\enojna", "\\enojna"},
        {"\\\\Server\\Drugo\\x", std::nullopt},
        {"\\\\tuj\\nfs\\x", std::nullopt},
        // Only a mount of the whole share stands for it.
        {"\\\\nas\\delno\\mapa\\x", std::nullopt},
        {"\\\\Server", std::nullopt},
        {"\\\\Server\\", std::nullopt},
        {"\\\\\\Backup", std::nullopt},
        {"\\\\Server\\Backup\\..\\..\\etc\\passwd", std::nullopt},
        {"\\\\Server\\Backup\\a/../../etc", std::nullopt},
        {"\\\\Server\\Backup\\..", std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.local) {
            EXPECT_EQ(WorkstationPath(c.path), *c.local) << c.path;
            continue;
        }
        try {
            const std::string local = WorkstationPath(c.path);
            // Reaching this line means a refused path was translated.
            ADD_FAILURE() << c.path << " became " << local;
        } catch (const Exception& error) {
            // The whole message is compared, with the original path quoted.
            EXPECT_EQ(error.Message(), std::string("Pot '") + c.path +
                                           "' ni dosegljiva: mapa v skupni rabi ni priklopljena.");
        }
    }
}

TEST_F(UncPathTest, ReadsTheTableAtEveryCall) {
    const std::string path = "\\\\novi\\skupno\\x";
    EXPECT_THROW(WorkstationPath(path), Exception);
    // Appending a mount makes the same path resolve without a restart.
    std::ofstream(table, std::ios::app) << "//novi/skupno /mnt/novi cifs rw 0 0\n";
    EXPECT_EQ(WorkstationPath(path), "/mnt/novi/x");
}

TEST(UncPath, TheTableIsTheKernelsUnlessTheEnvironmentNamesOne) {
    {
        ScopedEnv unset("OBNOVNIK_MOUNTS", nullptr);
        EXPECT_EQ(MountTablePath(), "/proc/mounts");
    }
    {
        ScopedEnv empty("OBNOVNIK_MOUNTS", "");
        // An empty value counts as unset.
        EXPECT_EQ(MountTablePath(), "/proc/mounts");
    }
    ScopedEnv own("OBNOVNIK_MOUNTS", "/tmp/mounts");
    EXPECT_EQ(MountTablePath(), "/tmp/mounts");
}

} // namespace
} // namespace obnovnik
