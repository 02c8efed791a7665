#pragma once

#include <string>

namespace obnovnik {

// Puts a copy of `source` at `target` in one rename, so that a crash, a kill or a full disk
// leaves either the old file or the new one whole, never a torn program. The copy is written
// to a temporary file beside the target (".obnovnik-XXXXXX": no backup pattern such as "*.exe"
// picks it up), synced, and renamed over the target. The new file keeps the replaced file's
// owner, group and mode; a file that did not exist gets the source's permission bits, so a
// program stays executable. Throws EFileIo (file_rewrite.h); the target is then as it was and
// the temporary file gone.
void InstallFileCopy(const std::string& source, const std::string& target);

} // namespace obnovnik
