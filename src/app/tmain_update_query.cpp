/*
 * Asks the update server which updates exist for this installation. DialForUpdates optionally
 * dials a RAS connection first. QueryUpdateList disconnects Database and points it at the data
 * source in Vantor. It then reads the server and workstation names and the Param row through
 * HstmtParam, builds the query URL, fetches the reply over HTTP, and keeps the update list only
 * when the server accepts. InstalledEntryBuild gives the build of an installed entry from its file
 * in the update folder.
 */
#include "app/listed_file.h"
#include "app/stdproc.h"
#include "app/tmain.h"
#include "app/update_query.h"
#include "app/update_reply.h"
#include "db/odbctext.h"

namespace obnovnik {

namespace {

// The server's and the workstation's names as the SQL Server gives them, escaped once; both
// empty when it does not say.
void ServerNames(THstmt& stmt, TUpdateQuery& query) {
    // Any failure of this query leaves both names empty, so the update query still goes out, just
    // without them.
    try {
        stmt.Close();
        stmt.setSQL("select HOST_NAME(), @@SERVERNAME");
        stmt.Execute();
        if (stmt.FetchNext()) {
            // Column 2 is @@SERVERNAME and column 1 HOST_NAME(); each is escaped with a budget of
            // 8192 characters.
            query.ServerName = UrlEncodeLimited(stmt.ColAsString(2), 8192);
            query.HostName = UrlEncodeLimited(stmt.ColAsString(1), 8192);
            // Without a workstation name the server's stands in, so UpdateQueryUrl then leaves out
            // the WS field because the two names match.
            if (query.HostName.empty()) {
                query.HostName = query.ServerName;
            }
        }
    } catch (const std::exception&) {
        query.ServerName.clear();
        query.HostName.clear();
    }
}

} // namespace

void TMain::DialForUpdates(bool dialUp) {
    // No dialling unless asked, and none while any RAS connection is already up.
    if (!dialUp || !agRas.ActiveConnections().empty()) {
        return;
    }
    try {
        agRas.setService(fRASService.Text());
        agRas.Password = fRASPassword.Text();
        agRas.Dial();
    } catch (const std::exception& e) {
        throw Exception(std::string("Dial (\"") + e.what() + "\")");
    }
}

std::optional<std::string> TMain::QueryUpdateList(bool dialUp) {
    // The statement is closed before the disconnect so that nothing is left open on the old
    // connection when the data source changes.
    HstmtParam.Close();
    Database.Disconnect();
    Database.Attributes.clear();
    Database.DataSource = Vantor.Text();

    TUpdateQuery query;
    // HstmtParam is shared: ServerNames closes and reuses it, so it is closed again before the
    // Param query.
    ServerNames(HstmtParam, query);

    HstmtParam.Close();
    HstmtParam.setSQL("select NasePodjetje, DokumentOpombaA, DokumentOpombaB from Param");
    HstmtParam.Execute();
    std::optional<std::string> list;
    // Without a Param row no request is sent and the result stays empty (nullopt).
    if (HstmtParam.FetchNext()) {
        query.InstallationId = InstallationId;
        query.Company = HstmtParam.ColAsString(1);
        query.Remarks = HstmtParam.ColAsString(2) + HstmtParam.ColAsString(3);
        query.HttpProxy = eProxyHttp.Text();
        // The HTTP client uses the RAS connection only when dialling was asked for.
        agHTTP.RAS = dialUp ? &agRas : nullptr;
        try {
            agHTTP.setProxy(eProxyHttp.Text());
            agHTTP.setURL(UpdateQueryUrl(UpdateServer, query));
            agHTTP.Get();
        } catch (const std::exception& e) {
            CheckStop();
            throw Exception(std::string("HTTP prenos: '") + e.what() + "'");
        }
        const std::string reply = agHTTP.ResponseBody.str();
        // A reply not starting with "OK;" gives nullopt; the whole reply, converted to UTF-8 and
        // joined line by line, then becomes the error text.
        list = AcceptedUpdateList(reply);
        if (!list) {
            throw Exception(ReplyText(reply));
        }
    }
    HstmtParam.Close();
    return list;
}

std::string TMain::InstalledEntryBuild(FolderIndex& names, const std::string& name,
                                       const std::string& fileName) {
    const std::string updates = fPotDoTempa.Text();
    // For the Bazovnik entry the build is the database's (DatabaseBuild), except when Bazovnik.exe
    // in the update folder reports "0", which is passed on as is.
    if (SameAsciiText(name, "Bazovnik")) {
        const std::string toolBuild = FileBuild(LocatedFile(names, updates, "Bazovnik.exe"));
        return toolBuild == "0" ? toolBuild : DatabaseBuild;
    }
    return FileBuild(LocatedFile(names, updates, fileName));
}

} // namespace obnovnik
