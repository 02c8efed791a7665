#pragma once

#include <string>
#include <string_view>

// Windows file names on Linux: folders split at '/' or '\', names compared regardless of letter
// case.
namespace obnovnik {

// A pattern split at its last '/' or '\' into a folder and a name pattern.
struct NamePattern {
    std::string folder; // empty: the current folder
    std::string name;
};
NamePattern SplitPattern(std::string_view pattern);

// The part of a path after its last '/' or '\'.
std::string_view BareName(std::string_view path);

bool HasWildcard(std::string_view pattern);

// Two names equal as Windows compares file names: regardless of letter case.
bool SameName(std::string_view a, std::string_view b);

// Equal for names that SameName finds equal; a cheap key to find candidates by.
std::string NameKey(std::string_view name);

} // namespace obnovnik
