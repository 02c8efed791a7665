#pragma once

#include <string>
#include <string_view>

namespace obnovnik {

// Where the SQL Server's default instance listens when nothing else says.
constexpr int kDefaultSqlServerPort = 1433;

// The registry key under which Windows keeps SQL Server client aliases; value name = the alias,
// data "DBMSSOCN,host[,port]".
constexpr const char* kSqlClientAliasKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo";

// A server name as the FreeTDS driver understands it, resolved as the Windows client would:
// a TCP client alias from the settings store first, then "(local)" and "." as 127.0.0.1, and
// `defaultPort` for a name without ",port" and without "\instance" (unless `hasPort`, when
// the connection string names the port itself).
// Throws ERegistryMalformed or ERegistryIo when the settings file cannot be read.
std::string ResolveServerName(std::string_view server, bool hasPort,
                              int defaultPort = kDefaultSqlServerPort);

// The string handed to the driver for a connection string as the program built it: the
// "SERVER=" entry resolved, with or without "DSN=" (beside a data source, a SERVER= naming the
// data source's own server takes the data source's port), and "ClientCharset=UTF-8" added,
// since all text inside the program is UTF-8.
std::string DriverConnectionString(const std::string& connection);

} // namespace obnovnik
