#pragma once

#include <string>

namespace obnovnik {

// What the update query tells the maker's server about the installation. Texts are UTF-8.
struct TUpdateQuery {
    std::string InstallationId;
    std::string Company;    // Param.NasePodjetje
    std::string ServerName; // the SQL Server's name, escaped once already
    std::string HostName;   // the workstation as the server sees it, escaped once already
    std::string Remarks;    // Param.DokumentOpombaA followed by DokumentOpombaB
    std::string HttpProxy;  // the proxy setting: it shares the request's length limit
};

// "http://" + host + "/upgrade/upgrade.asp?S=...&P=...&SP=V&SR=...[&WS=...]&PA=...", each value
// escaped within its budget; "PA" gets what is left of 250 characters after the URL so far and
// the proxy setting.
std::string UpdateQueryUrl(const std::string& host, const TUpdateQuery& query);

} // namespace obnovnik
