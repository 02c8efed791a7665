#pragma once

#include <string>
#include <vector>

namespace obnovnik {

// The names of an archive's members as stored; none when the archive does not exist or cannot
// be read as one (the caller then finds nothing in it).
std::vector<std::string> ZipMemberNames(const std::string& archive);

} // namespace obnovnik
