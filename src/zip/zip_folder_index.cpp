/*
 * Caches each destination folder's entries grouped by NameKey, reading the folder on first use.
 * Find checks a name against that cache, and Add keeps the cache current after a file is created,
 * so later lookups see the new name without rereading the folder.
 */
#include "zip/zip_folder_index.h"

#include "zip/zip_handles.h"
#include "zip/zip_patterns.h"

namespace obnovnik {

FolderIndex::Names& FolderIndex::Load(const std::string& folder) {
    const auto found = folders_.find(folder);
    if (found != folders_.end()) {
        return found->second;
    }
    // The entry is made before reading, so a folder that cannot be opened stays cached as empty
    // and is never read again.
    Names& names = folders_[folder];
    // A folder that cannot be read holds nothing to match; writing into it reports why.
    if (DirPtr dir(::opendir(folder.c_str())); dir) {
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names[NameKey(name)].push_back(name);
            }
        }
    }
    return names;
}

std::string FolderIndex::Find(const std::string& folder, const std::string& name) {
    const Names& names = Load(folder);
    const auto found = names.find(NameKey(name));
    if (found == names.end()) {
        return {};
    }
    // An exact spelling wins over any other SameName match in the same key group.
    for (const auto& existing : found->second) {
        if (existing == name) {
            return existing;
        }
    }
    for (const auto& existing : found->second) {
        if (SameName(existing, name)) {
            return existing;
        }
    }
    return {};
}

void FolderIndex::Add(const std::string& folder, const std::string& name) {
    Load(folder)[NameKey(name)].push_back(name);
}

} // namespace obnovnik
