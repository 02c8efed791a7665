#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace obnovnik {

// What the Build.TXT of an update says. A setting that was not read stays empty; the build
// number is unset when the reading stopped before it.
struct TBuildDescription {
    std::string Version;
    std::optional<std::string> BuildNo;
    std::string Create;
    std::string ChkNumber;
};

// Reads the file's bytes ("Name=value" lines, names in any letter case, the first match
// counts) in the order Version, BuildNo, Create, ChkNumber. A Create that is no calendar date
// (day in characters 1-2, month in 4-5, year in 7-10) stops the reading there.
TBuildDescription ParseBuildDescription(std::string_view bytes);

// The update folder's Build.TXT, found whatever its letter case; a file that is missing or
// cannot be read gives nothing.
TBuildDescription ReadBuildDescription(const std::string& updateFolder);

} // namespace obnovnik
