// The FTP client's reply reader (single and multi-line replies, codes) through the login, a
// change of folder and the logout, as the download step runs them.
#include "loopback_peer.h"
#include "net/agftp.h"
#include "qt_application.h"

#include <cstdint>
#include <exception>
#include <string_view>

using namespace obnovnik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EnsureQtApplication();
    static fuzz::LoopbackPeer peer;
    const std::string_view replies(reinterpret_cast<const char*>(data), size);
    {
        TagFTP ftp;
        ftp.Server = peer.Address();
        ftp.UserName = "anonymous";
        ftp.Password = "uporabnik@podjetje.si";
        ftp.OnConnected = [&](TagSocket&) { peer.Answer(replies); };
        try {
            ftp.Login();
            ftp.ChangeDir("/novosti");
            ftp.ChangeDir("..");
            ftp.Logout();
        } catch (const std::exception&) {
            // A refused or broken reply is an error the caller reports.
        }
    }
    peer.Hangup();
    return 0;
}
