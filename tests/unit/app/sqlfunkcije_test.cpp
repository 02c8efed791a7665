/*
 * Checks the text of the three SQL Server statements built from a database name and a backup path.
 * Ordinary names pass unchanged. A closing bracket inside [ ] is doubled, and a single quote
 * inside '...' is doubled, so neither can end its quoting.
 */
#include "app/sqlfunkcije.h"

#include <gtest/gtest.h>

namespace obnovnik {
namespace {

TEST(SqlFunkcijeText, OrdinaryNamesGiveTheExactStatements) {
    EXPECT_EQ(SqlHelpDbText("Podjetje"), "exec sp_helpdb @dbname=N'Podjetje'");
    EXPECT_EQ(SqlBackupText("Podjetje", "\\\\strežnik\\Backup\\Podjetje_20240101.bak"),
              "BACKUP DATABASE [Podjetje] TO DISK='\\\\strežnik\\Backup\\Podjetje_20240101.bak'");
    EXPECT_EQ(SqlRestoreText("Podjetje", "/opt/kestrom/Backup/Podjetje.bak"),
              "RESTORE DATABASE [Podjetje] FROM DISK='/opt/kestrom/Backup/Podjetje.bak'");
}

TEST(SqlFunkcijeText, QuotesInNamesCannotEndTheQuoting) {
    EXPECT_EQ(SqlHelpDbText("O'Neil]"), "exec sp_helpdb @dbname=N'O''Neil]'");
    EXPECT_EQ(SqlBackupText("a]; drop database x; --", "/b/it's.bak"),
              "BACKUP DATABASE [a]]; drop database x; --] TO DISK='/b/it''s.bak'");
    // With "[x]" only the closing bracket doubles, giving "[[x]]]". A path of one quote becomes
    // four quotes: the opening one, the doubled one and the closing one.
    EXPECT_EQ(SqlRestoreText("[x]", "'"), "RESTORE DATABASE [[x]]] FROM DISK=''''");
}

} // namespace
} // namespace obnovnik
