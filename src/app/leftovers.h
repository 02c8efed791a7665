#pragma once

#include <string>
#include <vector>

namespace obnovnik {

// Removes what an action of the program that was killed left half-done: only the temporary names
// the program itself gives (a program being installed, a restore's staging folder, a file being
// unpacked, an archive or the backup record being written, a database backup not yet packed).
// The caller holds the site's lock, so none of them belongs to a running action. A download's
// work folder stays: the next download takes the next number. The removed paths; a path that
// cannot be removed is left for the next time.
std::vector<std::string> RemoveLeftovers(const std::string& programs, const std::string& updates,
                                         const std::string& backups);

// The name is one of those temporary names in a folder of that kind.
enum class TLeftoverFolder { Programs, Updates, Backups };
bool IsLeftoverName(TLeftoverFolder folder, const std::string& name);

} // namespace obnovnik
