#include "db/odbcserver_resolve.h"

#include "db/odbcconnectstring.h"
#include "db/odbctext.h"
#include "platform/registry_store.h"

#include <odbcinst.h>

#include <algorithm>
#include <cstring>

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

// The host of a server name, without port or instance, for comparing two names.
std::string HostOf(std::string_view server) {
    const std::string local = LocalHost(server);
    return TrimBlanks(local.substr(0, local.find_first_of(",\\")));
}

std::string DataSourceValue(const std::string& dataSource, const char* key) {
    char value[512] = {};
    ::SQLGetPrivateProfileString(dataSource.c_str(), key, "", value, sizeof value, "odbc.ini");
    return TrimBlanks(value);
}

// The port a data source gives its own server ("Server = host,port" or a "Port" line), when
// `server` names that server; else the default port.
int PortFromDataSource(const std::string& dataSource, std::string_view server) {
    const std::string own = DataSourceValue(dataSource, "Server");
    if (own.empty() || !SameAsciiText(HostOf(own), HostOf(server))) {
        return kDefaultSqlServerPort;
    }
    const size_t comma = own.find(',');
    const std::string port =
        comma == std::string::npos ? DataSourceValue(dataSource, "Port") : own.substr(comma + 1);
    const std::string digits = TrimBlanks(port);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return kDefaultSqlServerPort;
    }
    return std::stoi(digits);
}

// A data source's value as a connection string entry takes it.
std::string EntryValue(const std::string& value) {
    if (value.find(';') == std::string::npos && (value.empty() || value[0] != '{')) {
        return value;
    }
    std::string braced = "{";
    for (char c : value) {
        braced += c;
        if (c == '}') {
            braced += '}';
        }
    }
    return braced + "}";
}

// The data source's settings as connection string entries, but for where its server is and
// what the string says itself.
std::string DataSourceEntries(const std::string& dataSource, std::string_view connection) {
    char keys[4096] = {};
    const int length = ::SQLGetPrivateProfileString(dataSource.c_str(), nullptr, "", keys,
                                                    sizeof keys, "odbc.ini");
    std::string entries;
    for (const char* key = keys; key < keys + std::max(length, 0) && *key;
         key += std::strlen(key) + 1) {
        ConnectionEntry present;
        bool skip = FindConnectionEntry(connection, key, present);
        for (const char* server : {"Server", "Servername", "Address", "Port", "Description"}) {
            skip = skip || SameAsciiText(key, server);
        }
        if (!skip) {
            entries += std::string(key) + "=" + EntryValue(DataSourceValue(dataSource, key)) + ";";
        }
    }
    return entries;
}

// FreeTDS refuses a data source beside SERVER=, where Windows lets SERVER= replace the data
// source's server: so the data source's other settings stand in the DSN= entry's place. The
// port for the server follows, as the data source knows it for its own server.
int ReplaceDataSource(std::string& connection, std::string_view server) {
    ConnectionEntry dsn;
    if (!FindConnectionEntry(connection, "DSN", dsn) || dsn.end == dsn.begin) {
        return kDefaultSqlServerPort;
    }
    const std::string dataSource = TrimBlanks(connection.substr(dsn.begin, dsn.end - dsn.begin));
    if (DataSourceValue(dataSource, "Driver").empty()) {
        return kDefaultSqlServerPort; // unknown: the driver manager says so
    }
    const size_t semicolon = connection.rfind(';', dsn.begin);
    const size_t entryBegin = semicolon == std::string::npos ? 0 : semicolon + 1;
    const size_t entryEnd = std::min(dsn.end + 1, connection.size());
    connection.replace(entryBegin, entryEnd - entryBegin,
                       DataSourceEntries(dataSource, connection));
    return PortFromDataSource(dataSource, server);
}

} // namespace

std::string ResolveServerName(std::string_view server, bool hasPort, int defaultPort) {
    std::string name = TrimBlanks(server);
    std::string alias;
    if (TcpAlias(name, alias)) {
        name = alias;
    }
    name = LocalHost(name);
    if (!hasPort && name.find_first_of(",\\") == std::string::npos) {
        name += "," + std::to_string(defaultPort);
    }
    return name;
}

std::string DriverConnectionString(const std::string& connection) {
    std::string out = connection;
    ConnectionEntry server;
    if (FindConnectionEntry(out, "SERVER", server)) {
        const std::string name = out.substr(server.begin, server.end - server.begin);
        ConnectionEntry port;
        const bool hasPort = FindConnectionEntry(out, "PORT", port);
        const int defaultPort = ReplaceDataSource(out, name);
        FindConnectionEntry(out, "SERVER", server);
        out.replace(server.begin, server.end - server.begin,
                    ResolveServerName(name, hasPort, defaultPort));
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
