#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// The statement text as the driver gets it: outside quoted literals and bracketed names every
// ":name" parameter token becomes "?" and its name is appended to `paramNames`; everything
// else is copied.
// Throws EODBCUsage "Invalid parameter token in SQL statement." for a colon without a name.
std::string TranslateSqlText(std::string_view sql, std::vector<std::string>& paramNames);

} // namespace obnovnik
