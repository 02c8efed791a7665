#pragma once

#include "db/odbcdbc.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace obnovnik {

// SQL Server's system queries that the database backup and restore need. Each runs on its own
// statement on the given connection (which the statement opens when needed) and frees it
// before returning; failures of the server or the driver propagate as EODBC.

// This session's server, workstation and current database; true when the database is known.
bool SqlCurrentSession(THdbc& db, std::string& serverName, std::string& hostName,
                       std::string& databaseName);

// The physical files of the database; true when there is at least one.
bool SqlDatabaseFiles(THdbc& db, const std::string& database, std::vector<std::string>& files);

// The workstations with a session in the database (name compared exactly), each once whatever
// its letter case; the session's own database when the name is empty. Always true.
bool SqlDatabaseHosts(THdbc& db, const std::string& database, std::vector<std::string>& hosts);

// The bytes the data of the connection's current database takes ("reserved" of sp_spaceused),
// which is about what a backup of it writes; nothing when the server does not say.
std::optional<uint64_t> SqlDatabaseUsedBytes(THdbc& db);

// "1234 KB" as sp_spaceused writes its sizes; nothing for any other text.
std::optional<uint64_t> SpaceUsedBytes(const std::string& text);

// BACKUP DATABASE to a file that the server writes. Always true.
bool SqlBackupDatabase(THdbc& db, const std::string& database, const std::string& path);

// RESTORE DATABASE from a file that the server reads. Always true.
bool SqlRestoreDatabase(THdbc& db, const std::string& database, const std::string& path);

// The statements' texts. A "]" in a name is doubled inside [...], a "'" inside '...' and
// N'...', so no name can end the quoting early; ordinary names are inserted as they are.
std::string SqlHelpDbText(const std::string& database);
std::string SqlBackupText(const std::string& database, const std::string& path);
std::string SqlRestoreText(const std::string& database, const std::string& path);

} // namespace obnovnik
