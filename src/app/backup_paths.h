#pragma once

#include <string>

namespace obnovnik {

// A name in the backup folder as the SQL Server is told it: a UNC folder joins with "\", as
// the server's machine reads it; any other folder with "/".
std::string BackupFolderEntry(const std::string& folder, const std::string& name);

// The name after the last "\" or "/".
std::string BareFileName(const std::string& path);

// The folder without one trailing "\" or "/"; the root "/" stays.
std::string WithoutTrailingSeparator(const std::string& folder);

} // namespace obnovnik
