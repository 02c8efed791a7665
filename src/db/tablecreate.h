#pragma once

#include "db/localtable.h"

#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// Writes an empty table file with exactly these fields, replacing whatever has that path.
// Throws ELocalTable; the old file is then left as it was.
void CreateTableFile(const std::string& path, const std::vector<TFieldDef>& fields,
                     std::string_view primaryKey);

} // namespace obnovnik
