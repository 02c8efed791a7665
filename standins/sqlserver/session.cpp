#include "session.h"

#include "batch_text.h"
#include "login7.h"
#include "packet_stream.h"
#include "prelogin.h"
#include "sql_error.h"
#include "statement_router.h"
#include "tsql_lexer.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace obnovnik::standin {

namespace {

constexpr size_t kMinPacketSize = 512;
constexpr size_t kMaxPacketSize = 32767;
constexpr int kLoginSeconds = 60;

void SetReceiveTimeout(int fd, int seconds) {
    timeval limit{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// Removes the session from sp_who whichever way it ends.
class Registration {
public:
    Registration(SessionRegistry& registry, int fd)
        : registry_(registry), spid_(registry.Add(fd)) {}
    ~Registration() {
        if (spid_ != 0) {
            registry_.Remove(spid_);
        }
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    uint16_t Spid() const { return spid_; }

private:
    SessionRegistry& registry_;
    uint16_t spid_;
};

// Refuses the login as SQL Server does; the client then closes the connection.
void RefuseLogin(PacketStream& stream, const std::string& serverName,
                 const std::vector<SqlMessage>& messages) {
    TokenWriter out(serverName);
    for (const SqlMessage& message : messages) {
        out.Error(message);
    }
    out.Done(kDoneError, 0, 0);
    stream.Write(out.Finish());
}

SqlMessage LoginFailed(const std::string& user) {
    return {18456, 1, 14, "Login failed for user '" + user + "'."};
}

bool Authenticate(const Options& options, const Login7& login) {
    return EqualsIgnoreCase(login.userName, "sa") && login.password == options.saPassword;
}

void Serve(ServerContext& server, int fd, uint16_t spid) {
    PacketStream stream(fd);
    stream.SetSpid(spid);
    const std::string& serverName = server.options.serverName;

    // A client that connects and never logs in must not hold its thread for ever.
    SetReceiveTimeout(fd, kLoginSeconds);
    Message loginMessage = stream.Read();
    // TDS 7.0 clients log in without PRELOGIN.
    if (loginMessage.type == kPrelogin) {
        CheckPrelogin(loginMessage.payload);
        stream.Write(PreloginReply());
        loginMessage = stream.Read();
    }
    if (loginMessage.type != kLogin7) {
        return; // a TDS 4.2/5.0 login or garbage: FreeTDS gives up when we close
    }
    const Login7 login = ParseLogin7(loginMessage.payload);
    if (!Authenticate(server.options, login)) {
        RefuseLogin(stream, serverName, {LoginFailed(login.userName)});
        return;
    }
    SessionState session{server, spid, login.userName, login.hostName, login.appName, "", {}};
    const std::string database = login.database.empty() ? "master" : login.database;
    try {
        OpenDatabase(session, database);
    } catch (const SqlFailure&) {
        RefuseLogin(stream, serverName,
                    {{4060, 1, 11,
                      "Cannot open database \"" + database +
                          "\" requested by the login. The login failed."},
                     LoginFailed(login.userName)});
        return;
    }
    server.registry.LoggedIn(spid, login.userName, login.hostName);
    SetReceiveTimeout(fd, 0); // an idle session stays as long as its client wants

    const size_t packetSize = std::clamp<size_t>(login.packetSize, kMinPacketSize, kMaxPacketSize);
    TokenWriter welcome(serverName);
    welcome.EnvChange(1, session.database, "master");
    welcome.Info(
        InformationMessage(5701, 2, "Changed database context to '" + session.database + "'."));
    welcome.CollationChange();
    welcome.EnvChange(2, "us_english", "");
    welcome.Info(InformationMessage(5703, 1, "Changed language setting to us_english."));
    welcome.LoginAck(login.tdsVersion);
    welcome.EnvChange(4, std::to_string(packetSize), std::to_string(stream.PacketSize()));
    stream.Write(welcome.Finish());
    stream.SetPacketSize(packetSize);

    for (;;) {
        const Message request = stream.Read();
        TokenWriter out(serverName);
        switch (request.type) {
        case kSqlBatch: {
            const std::string sql = BatchText(request.payload);
            server.log.Write(sql);
            if (!server.registry.SetCommand(spid, CommandOf(sql))) {
                // Already counted as gone (a RESTORE may hold its database now): run nothing.
                throw SessionEnd("the client has closed the connection");
            }
            RunBatch(session, sql, out);
            server.registry.SetCommand(spid, "");
            break;
        }
        case kAttention:
            out.Done(kDoneAttention, 0, 0);
            break;
        case kTransactionManager:
            break; // autocommit changes: a bare DONE is enough for FreeTDS
        case kRpc:
            // The program sends no parameters, so FreeTDS never needs sp_executesql & co.
            out.Error({50000, 1, 16, "The stand-in serves SQL batches only, not RPC requests."});
            out.Done(kDoneError, 0, 0, kDoneProc);
            break;
        default:
            throw SessionEnd("unexpected packet type");
        }
        stream.Write(out.Finish());
    }
}

} // namespace

void ServeSession(ServerContext& server, SocketFd socket) {
    try {
        // Ends before `socket` closes: the registry polls the descriptor while it is registered.
        Registration registration(server.registry, socket.Get());
        if (registration.Spid() == 0) {
            return;
        }
        Serve(server, socket.Get(), registration.Spid());
    } catch (const SessionEnd&) {
        // The client went away or broke the protocol: only this session ends.
    } catch (const std::exception& error) {
        std::fprintf(stderr, "session ended: %s\n", error.what());
    }
}

} // namespace obnovnik::standin
