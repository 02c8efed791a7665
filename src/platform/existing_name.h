#pragma once

#include <string>

namespace obnovnik {

// The path of `name` in `folder` as it exists there, whatever its letter case, as Windows finds
// a file (the exact spelling first); folder + "/" + name when there is no such entry or the
// folder cannot be read, so that opening it reports the missing file.
std::string ExistingName(const std::string& folder, const std::string& name);

} // namespace obnovnik
