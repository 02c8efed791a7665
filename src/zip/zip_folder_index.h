#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace obnovnik {

// The names in destination folders, so that an unpacked file replaces the existing one whose
// name differs only in letter case, as it would on Windows. Each folder is read once.
class FolderIndex {
public:
    // The existing name in folder that equals name (the exact spelling first), or empty.
    std::string Find(const std::string& folder, const std::string& name);
    // Records a name just created in folder.
    void Add(const std::string& folder, const std::string& name);

private:
    using Names = std::unordered_map<std::string, std::vector<std::string>>; // by NameKey
    Names& Load(const std::string& folder);

    std::unordered_map<std::string, Names> folders_;
};

} // namespace obnovnik
