#pragma once

#include <string>
#include <string_view>

namespace obnovnik {

// The update list "dlProgramiObnovnik.txt": one entry a line, fields separated by ';'.
inline constexpr const char* kUpdateList = "dlProgramiObnovnik.txt";

// The text of field `index` (from 0) of a list line; empty when the line has fewer fields.
std::string UpdateListField(std::string_view line, size_t index);

// The list comes over plain HTTP: a name from it must stay a name in the folders, never a path
// (not empty, no '/', '\', ".." or NUL).
bool IsBareFileName(std::string_view name);

// The build an archive name carries: the text after its first '-' up to its first '.', as a
// number; 0 without '-', without '.', or with the '.' before the '-'.
int EntryBuild(std::string_view archiveName);

// The download's failure for an entry: its FTP folder and archive name as the list gives them.
std::string NotFetchedText(const std::string& folder, const std::string& archive,
                           const std::string& ftpHost);

// The download skips an entry whose archive carries a build when the installed build is at
// least that, unless the build comparison is off.
bool EntryNotNewer(bool versionCheck, int entryBuild, std::string_view installedBuild);

} // namespace obnovnik
