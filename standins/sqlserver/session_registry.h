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
    // the server is stopping. The socket must stay open until Remove: it is polled until then.
    uint16_t Add(int socketFd);
    void Remove(uint16_t spid);
    void LoggedIn(uint16_t spid, const std::string& login, const std::string& host);
    // Makes `database` the session's current one; false while that database is being restored.
    bool Enter(uint16_t spid, const std::string& database);
    // False once the session was found departed: its client is gone, so it runs nothing more.
    bool SetCommand(uint16_t spid, const std::string& command);
    // Logged-in sessions ordered by spid, without departed ones.
    std::vector<SessionInfo> Snapshot();

    enum class Claim { Granted, InUse, InUseBySelf };
    // RESTORE takes the database for itself when no other session uses it; departed ones do not.
    Claim ClaimExclusive(uint16_t spid, const std::string& database);
    void Release(const std::string& database);

    // Shuts the sockets of all sessions down, so that their threads end, and refuses new ones.
    void ShutdownAll();

private:
    struct Entry {
        SessionInfo info;
        int socketFd = -1;
        bool departed = false;
    };
    // An idle session whose client has closed its end. The client's disconnect only closes the
    // socket, and it may ask sp_who or restore at once, before the session's thread has noticed.
    // Called under the lock, so Remove (and the closing of the socket after it) cannot interleave.
    static bool Departed(Entry& entry);

    mutable std::mutex mutex_;
    std::map<uint16_t, Entry> sessions_;
    std::set<std::string> claimed_;
    bool stopping_ = false;
};

} // namespace obnovnik::standin
