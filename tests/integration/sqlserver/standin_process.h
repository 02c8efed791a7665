#pragma once

#include "unit/temp_dir.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace obnovnik {

// The stand-in started on a port the system picks, over a fresh data folder; stopped with
// SIGTERM by the destructor, also when a test fails.
class StandinProcess {
public:
    static constexpr const char* kPassword = "Geslo-1";
    static constexpr const char* kServerName = "STANDIN";

    explicit StandinProcess(const std::vector<std::string>& extraArgs = {});
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    uint16_t Port() const { return port_; }
    const TempDir& Data() const { return data_; }
    // Creates database NAME with the SQL given, through the sqlite3 library.
    void MakeDatabase(const std::string& name, const std::string& sql) const;
    // The connection string that the program's ODBC layer would hand to the driver.
    std::string ConnectionString(const std::string& database = "master",
                                 const std::string& extra = "") const;
    // SIGTERM, then waits (bounded) for the exit; the exit status, -1 when it had to be killed.
    int Stop();

private:
    TempDir data_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

} // namespace obnovnik
