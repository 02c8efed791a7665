/*
 * Joins a listed file name to its folder using the spelling FolderIndex finds there, and reads a
 * file's build through ReadFileVersion, discarding the version text.
 */
#include "app/listed_file.h"

#include "app/paths.h"
#include "platform/fileversion.h"
#include "zip/zip_folder_index.h"

namespace obnovnik {

std::string LocatedFile(FolderIndex& names, const std::string& folder, const std::string& name) {
    const std::string found = names.Find(folder, name);
    // An empty Find result means no match, so the listed spelling is joined as given.
    return JoinPath(folder, found.empty() ? name : found);
}

std::string FileBuild(const std::string& path) {
    std::string version;
    std::string build;
    ReadFileVersion(path, version, build);
    return build;
}

} // namespace obnovnik
