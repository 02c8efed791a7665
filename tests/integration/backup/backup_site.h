#pragma once

#include "app/stdproc.h"
#include "app/tmain.h"
#include "fixtures/sqlite_exec.h"
#include "fixtures/sqlserver_fixture.h"
#include "unit/app/tmain_harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace obnovnik::testing {

// This machine's name, which a local server reports as its own.
inline std::string HostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// Backup files are named to the second: the next backup of the same database waits for it.
inline void NextSecond() {
    const std::string now = LocalTimeStamp();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (LocalTimeStamp() == now && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Two stand-ins as a site has them: one on this machine (its server name is the host name) and
// one on another machine ("ODDALJENI"), each reached through a client alias to its port. Both
// reach the share \\filesrv\kopije, which the workstation has mounted (a mount table of the
// tests' own). The driver manager reads odbc.ini once per process, so all of it is set up once.
class BackupSite : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    // Runs statements on a database of a server, as a client of the suite would.
    static void Run(const SqlServerFixture& server, const std::string& database,
                    const std::vector<std::string>& statements);
    // The rows of a table straight from the server's files.
    static std::vector<std::string> Rows(const SqlServerFixture& server,
                                         const std::string& database, const std::string& sql);

    static inline std::unique_ptr<SqlServerFixture> local;
    static inline std::unique_ptr<SqlServerFixture> remote;
    static inline std::unique_ptr<TempDir> share;  // the folder behind \\filesrv\kopije
    static inline std::unique_ptr<TempDir> mounts; // the workstation's mount table
};

// A fresh TMain site per test: settings, folders, aliases and the SQL login.
class BackupTest : public ::testing::Test, protected TMainHarness {
protected:
    // The settings of an administrator's workstation; `upgrade` adds values to its key.
    void Settings(const std::string& upgrade = {}) const;
    // A company table with these rows (company, server, database); its path.
    std::string CompanyTable(const std::vector<std::vector<std::string>>& rows) const;
    // A file in a folder of the test.
    void WriteFile(const std::string& folder, const std::string& name,
                   const std::string& content) const;
    std::string ReadFile(const std::string& folder, const std::string& name) const;
    // Starts TMain and clears its log.
    void Start(TMain& main) const;
};

} // namespace obnovnik::testing
