#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace obnovnik {

// One action's settings, taken from the control when the action starts.
struct ZipJob {
    std::string zipFile;
    std::vector<std::string> fileSpec;
    std::vector<std::string> excludeSpec;
    bool recurse = false;
    bool storePaths = false;
    bool createDirs = false;
    int overwrite = 0;
    std::string destPath;
    bool untrusted = false;
    // Called per member as it goes, with the member's name, method and whole percent.
    std::function<void(const std::string& fileName, int method, int percent)> progress;
    // Asked before replacing an existing file when Overwrite says so.
    std::function<bool(const std::string& fileName)> confirmOverwrite;
    // Asked before each member is unpacked or tested; true ends the action.
    std::function<bool()> canceled;
};

} // namespace obnovnik
