#include "db/odbcserver_resolve.h"

#include "db/odbcconnectstring.h"
#include "db/odbctext.h"
#include "platform/registry_store.h"

namespace obnovnik {

namespace {

// The host part of "host", "host,port" or "host\instance", with the local machine's names
// mapped to the loopback address FreeTDS understands.
std::string LocalHost(std::string_view server) {
    const size_t cut = server.find_first_of(",\\");
    const std::string_view host = server.substr(0, cut);
    const std::string_view rest = cut == std::string_view::npos ? "" : server.substr(cut);
    if (SameAsciiText(TrimBlanks(host), "(local)") || TrimBlanks(host) == ".") {
        return "127.0.0.1" + std::string(rest);
    }
    return std::string(server);
}

// The alias's "host[,port]" when the settings store has a TCP alias for the name.
bool TcpAlias(const std::string& name, std::string& target) {
    if (name.empty()) {
        return false;
    }
    const auto alias = LoadRegistryFile(RegistryFilePath()).ReadString(kSqlClientAliasKey, name);
    if (!alias) {
        return false;
    }
    const size_t comma = alias->find(',');
    // Named pipes and the other Windows network libraries do not exist here.
    if (comma == std::string::npos ||
        !SameAsciiText(TrimBlanks(alias->substr(0, comma)), "DBMSSOCN")) {
        return false;
    }
    std::string rest = alias->substr(comma + 1);
    const size_t portComma = rest.find(',');
    std::string host = TrimBlanks(rest.substr(0, portComma));
    if (host.empty()) {
        return false;
    }
    target = host;
    if (portComma != std::string::npos && !TrimBlanks(rest.substr(portComma + 1)).empty()) {
        target += "," + TrimBlanks(rest.substr(portComma + 1));
    }
    return true;
}

} // namespace

std::string ResolveServerName(std::string_view server, bool hasPort) {
    std::string name = TrimBlanks(server);
    std::string alias;
    if (TcpAlias(name, alias)) {
        name = alias;
    }
    name = LocalHost(name);
    if (!hasPort && name.find_first_of(",\\") == std::string::npos) {
        name += "," + std::to_string(kDefaultSqlServerPort);
    }
    return name;
}

std::string DriverConnectionString(const std::string& connection) {
    std::string out = connection;
    ConnectionEntry dsn;
    ConnectionEntry server;
    const bool hasDsn = FindConnectionEntry(out, "DSN", dsn) && dsn.end > dsn.begin;
    if (!hasDsn && FindConnectionEntry(out, "SERVER", server)) {
        ConnectionEntry port;
        const bool hasPort = FindConnectionEntry(out, "PORT", port);
        const std::string resolved = ResolveServerName(
            std::string_view(out).substr(server.begin, server.end - server.begin), hasPort);
        out.replace(server.begin, server.end - server.begin, resolved);
    }
    ConnectionEntry charset;
    if (!FindConnectionEntry(out, "ClientCharset", charset)) {
        if (!out.empty() && out.back() != ';') {
            out += ';';
        }
        out += "ClientCharset=UTF-8;";
    }
    return out;
}

} // namespace obnovnik
