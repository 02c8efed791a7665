#pragma once

#include <string>
#include <vector>

namespace obnovnik {

// Runs SQL on the SQLite file directly (as the sqlite3 tool would); throws on failure.
void SqliteExec(const std::string& file, const std::string& sql);
// The rows of a query, each column as text ("NULL" for NULL), joined with "|".
std::vector<std::string> SqliteRows(const std::string& file, const std::string& sql);

} // namespace obnovnik
