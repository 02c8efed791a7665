/*
 * Keeps the table of connected sessions that sp_who and RESTORE consult, behind one mutex that the
 * session threads share. Add hands out spids, and LoggedIn, Enter and SetCommand fill in what each
 * session shows. Enter and ClaimExclusive coordinate database use with restores through claimed_.
 * Snapshot and ClaimExclusive notice clients that hung up by polling idle sockets. ShutdownAll
 * marks the registry as stopping, so later Add calls return 0, and shuts every socket so that
 * blocked reads fail.
 */
#include "session_registry.h"

#include "tsql_lexer.h"

#include <poll.h>
#include <sys/socket.h>

namespace obnovnik::standin {

namespace {

constexpr uint16_t kFirstUserSpid = 51;

} // namespace

uint16_t SessionRegistry::Add(int socketFd) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return 0; // accepted just before SIGTERM: ShutdownAll has already passed it by
    }
    // sessions_ is ordered by spid, so walking it from 51 stops at the first gap. With 51, 52 and
    // 54 taken, the loop breaks at 54 and returns 53.
    uint16_t spid = kFirstUserSpid;
    for (const auto& [taken, entry] : sessions_) {
        if (taken != spid) {
            break;
        }
        // Gives up before ++spid would wrap to 0, the value callers read as a refusal.
        if (spid == UINT16_MAX) {
            return 0;
        }
        ++spid;
    }
    Entry& entry = sessions_[spid];
    entry.info.spid = spid;
    entry.socketFd = socketFd;
    return spid;
}

void SessionRegistry::Remove(uint16_t spid) {
    std::lock_guard lock(mutex_);
    sessions_.erase(spid);
}

void SessionRegistry::LoggedIn(uint16_t spid, const std::string& login, const std::string& host) {
    std::lock_guard lock(mutex_);
    // at throws for a spid that was never added or is already removed.
    auto& info = sessions_.at(spid).info;
    info.loginName = login;
    info.hostName = host;
    info.loggedIn = true;
}

bool SessionRegistry::Enter(uint16_t spid, const std::string& database) {
    std::lock_guard lock(mutex_);
    for (const auto& claimed : claimed_) {
        // A claim under any casing blocks entry, so new users stay out while a restore holds the
        // database.
        if (EqualsIgnoreCase(claimed, database)) {
            return false;
        }
    }
    sessions_.at(spid).info.database = database;
    return true;
}

bool SessionRegistry::SetCommand(uint16_t spid, const std::string& command) {
    std::lock_guard lock(mutex_);
    Entry& entry = sessions_.at(spid);
    // departed is only ever set and never cleared, so once a session is found gone it runs nothing
    // more.
    if (entry.departed) {
        return false;
    }
    entry.info.command = command;
    return true;
}

bool SessionRegistry::Departed(Entry& entry) {
    // A session busy with a statement counts until its thread ends it.
    if (!entry.departed && entry.info.command.empty()) {
        // A zero timeout makes this a check that never blocks. POLLRDHUP reports the peer's
        // half-close even while unread data is still waiting.
        pollfd peer{entry.socketFd, POLLRDHUP, 0};
        entry.departed =
            ::poll(&peer, 1, 0) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
    return entry.departed;
}

std::vector<SessionInfo> SessionRegistry::Snapshot() {
    std::lock_guard lock(mutex_);
    std::vector<SessionInfo> result;
    for (auto& [spid, entry] : sessions_) {
        if (entry.info.loggedIn && !Departed(entry)) {
            result.push_back(entry.info);
        }
    }
    return result;
}

SessionRegistry::Claim SessionRegistry::ClaimExclusive(uint16_t spid, const std::string& database) {
    std::lock_guard lock(mutex_);
    for (const auto& claimed : claimed_) {
        if (EqualsIgnoreCase(claimed, database)) {
            return Claim::InUse;
        }
    }
    bool self = false;
    for (auto& [other, entry] : sessions_) {
        // The caller's own use is noted separately, so a restore issued from inside the database
        // gets InUseBySelf instead of InUse.
        if (EqualsIgnoreCase(entry.info.database, database) && !Departed(entry)) {
            if (other != spid) {
                return Claim::InUse;
            }
            self = true;
        }
    }
    if (self) {
        return Claim::InUseBySelf;
    }
    // claimed_ compares names exactly, so Release must pass the same spelling that was claimed.
    claimed_.insert(database);
    return Claim::Granted;
}

void SessionRegistry::Release(const std::string& database) {
    std::lock_guard lock(mutex_);
    claimed_.erase(database);
}

void SessionRegistry::ShutdownAll() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // shutdown leaves each descriptor open for its session thread, whose pending recv then fails,
    // so the session ends.
    for (const auto& [spid, entry] : sessions_) {
        ::shutdown(entry.socketFd, SHUT_RDWR);
    }
}

} // namespace obnovnik::standin
