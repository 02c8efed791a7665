#pragma once

#include <string_view>

namespace obnovnik {

// Windows name patterns: '*' any run, '?' one character, letter case ignored (ASCII and the
// Slovenian letters of UTF-8), and "*.*" matches every name, also one without a dot.
bool MatchesWildcard(std::string_view name, std::string_view pattern);

} // namespace obnovnik
