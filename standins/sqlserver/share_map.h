#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace obnovnik::standin {

// A share of another machine, "\\host\share", as this server reaches it: a folder here.
struct ShareMapping {
    std::string host;
    std::string share;
    std::filesystem::path folder;
};

// "--share \\host\share=/folder"; throws std::invalid_argument with a message for the user.
ShareMapping ParseShareMapping(const std::string& text);

// Where a UNC device path leads: the file in the mapped folder, or the Windows error a server
// gets for a share it cannot reach.
struct ShareTarget {
    std::filesystem::path path;
    std::string osError; // empty when the share is reached
};

// Empty for a device path that is not in UNC form. Of two mappings of one share the later wins.
std::optional<ShareTarget> ReachShare(const std::vector<ShareMapping>& shares,
                                      const std::string& device);

} // namespace obnovnik::standin
