#pragma once

#include "fixtures/spawned_process.h"
#include "unit/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace obnovnik::bench {

// Debian's vsftpd serving `root` read-only to anonymous users on 127.0.0.1, on a free port,
// as the user that runs the benchmark (root or not), with a configuration of its own in a
// temporary folder. Throws when vsftpd is missing or does not start; stopped when it goes.
class VsftpdServer {
public:
    explicit VsftpdServer(const std::filesystem::path& root);

    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // As "vsftpd 3.0.3".
    static std::string Version();

private:
    TempDir folder_;
    uint16_t port_ = 0;
    std::unique_ptr<SpawnedProcess> process_;
};

} // namespace obnovnik::bench
