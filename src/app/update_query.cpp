/*
 * Builds the update query URL. Each value is escaped within its own character budget, and the
 * remarks get whatever is left of a 250-character limit shared with the proxy setting.
 */
#include "app/update_query.h"

#include "app/stdproc.h"
#include "db/characters.h"
#include "db/odbctext.h"

namespace obnovnik {

std::string UpdateQueryUrl(const std::string& host, const TUpdateQuery& query) {
    std::string url = "http://" + host +
                      "/upgrade/upgrade.asp?S=" + UrlEncodeLimited(query.InstallationId, 20) +
                      "&P=" + UrlEncodeLimited(query.Company, 100) + "&SP=V" +
                      "&SR=" + UrlEncodeLimited(query.ServerName, 100);
    // WS is sent only when the workstation name differs from the server's, ignoring ASCII letter
    // case.
    if (!SameAsciiText(query.ServerName, query.HostName)) {
        url += "&WS=" + UrlEncodeLimited(query.HostName, 100);
    }
    url += "&PA=";
    // For example, a 180-character URL and a 20-character proxy leave 50 characters for the
    // remarks.
    const int budget =
        250 - static_cast<int>(CharacterCount(url) + CharacterCount(query.HttpProxy));
    return url + UrlEncodeLimited(query.Remarks, budget);
}

} // namespace obnovnik
