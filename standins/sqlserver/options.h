#pragma once

#include "share_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace obnovnik::standin {

struct Options {
    uint16_t port = 1433;
    std::string dataDir = ".";
    std::string serverName; // the machine's host name when not given
    std::string saPassword;
    std::string logFile;
    std::vector<ShareMapping> shares; // --share, repeatable
};

// Throws std::invalid_argument with a message for the user on a bad command line.
Options ParseOptions(const std::vector<std::string>& args);

} // namespace obnovnik::standin
