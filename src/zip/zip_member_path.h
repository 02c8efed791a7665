#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// The folder parts and the bare name of a member, '\' counting as a separator as it does
// for Windows tools; "." parts dropped. Throws EZip (kZipUnsafeMember) for a name that is
// absolute, carries a drive letter, or has a ".." part. A folder member may come back empty.
std::vector<std::string> SafeMemberPath(std::string_view name);

// Whether the member is a folder: its name ends in a separator.
bool IsFolderMember(std::string_view name);

} // namespace obnovnik
