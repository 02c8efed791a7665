#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace obnovnik::standin {

// What sp_who shows of one live session.
struct SessionInfo {
    uint16_t spid = 0;
    std::string loginName;
    std::string hostName;
    std::string database;
    std::string command; // empty while idle
    bool loggedIn = false;
};

// All live sessions, shared by the session threads.
class SessionRegistry {
public:
    // A new connection: returns its spid (the lowest free one from 51), 0 when none is left or
    // the server is stopping.
    uint16_t Add(int socketFd);
    void Remove(uint16_t spid);
    void LoggedIn(uint16_t spid, const std::string& login, const std::string& host);
    // Makes `database` the session's current one; false while that database is being restored.
    bool Enter(uint16_t spid, const std::string& database);
    void SetCommand(uint16_t spid, const std::string& command);
    // Logged-in sessions ordered by spid.
    std::vector<SessionInfo> Snapshot() const;

    enum class Claim { Granted, InUse, InUseBySelf };
    // RESTORE takes the database for itself when no other session uses it.
    Claim ClaimExclusive(uint16_t spid, const std::string& database);
    void Release(const std::string& database);

    // Shuts the sockets of all sessions down, so that their threads end, and refuses new ones.
    void ShutdownAll();

private:
    struct Entry {
        SessionInfo info;
        int socketFd = -1;
    };
    mutable std::mutex mutex_;
    std::map<uint16_t, Entry> sessions_;
    std::set<std::string> claimed_;
    bool stopping_ = false;
};

} // namespace obnovnik::standin
