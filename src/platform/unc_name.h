#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace obnovnik {

// A path in UNC form taken apart: "\\host\share\rest". Both '\' and '/' separate, as on Windows.
struct UncName {
    std::string host;
    std::string share;
    std::string rest; // what follows the share, every separator '/'; empty for the share itself

    // Host (and share) equal to these regardless of ASCII letter case.
    bool OnHost(std::string_view otherHost) const;
    bool IsShare(std::string_view otherHost, std::string_view otherShare) const;
    // A ".." in the rest would lead out of the share.
    bool LeavesShare() const;
};

// Empty for a path that does not begin with "\\" or names no host and share.
std::optional<UncName> SplitUncName(std::string_view path);

} // namespace obnovnik
