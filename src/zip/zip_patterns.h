#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/filenames.h"

namespace obnovnik {

// The patterns of FileSpec or ExcludeSpec: one pattern as it stands, or several, each in
// double quotes, separated by blanks.
std::vector<std::string> SplitPatternList(std::string_view list);

// Whether the bare name matches the name part of any of the patterns.
bool MatchesAny(std::string_view bareName, const std::vector<std::string>& patterns);

} // namespace obnovnik
