#pragma once

#include "result_set.h"
#include "token_writer.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace obnovnik::standin {

// Runs SQLite SQL (one or more statements) and writes their results; throws SqlFailure with
// SQL Server's number for SQLite's error.
void RunSqlite(sqlite3* db, const std::string& sql, TokenWriter& out);

// The TDS column for SQLite's declared type and the values the column holds.
Column InferColumn(const std::string& name, const char* declaredType,
                   const std::vector<std::vector<Value>>& rows, size_t index);

} // namespace obnovnik::standin
