#pragma once

#include <string>

namespace obnovnik {

class FolderIndex;

// A listed file in a folder, in whatever letter case it is there; the listed spelling when it
// is not there.
std::string LocatedFile(FolderIndex& names, const std::string& folder, const std::string& name);

// The build of a file as the update steps compare it: "0" when it has none or is missing.
std::string FileBuild(const std::string& path);

} // namespace obnovnik
