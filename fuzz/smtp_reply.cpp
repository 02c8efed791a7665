// The SMTP client's reply reader through a whole send: greeting, HELO, MAIL, RCPT (also a
// refused one), DATA, the text and QUIT, as the support mail goes out.
#include "loopback_peer.h"
#include "mail/msmessage.h"
#include "mail/mssmtp.h"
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
        TmsMessage message;
        message.Sender.setAddress("uporabnik@podjetje.si");
        message.Recipients.AddAddress("podpora@kestrom.si", "Podpora");
        message.CC.AddAddress("kopija@kestrom.si", "");
        message.setSubject("Podatki za podporo");
        message.Body = {"Pozdravljeni,", ".", "lep pozdrav"};
        TmsSMTP smtp;
        smtp.Server = peer.Address();
        smtp.MailMessage = &message;
        smtp.OnConnected = [&](TagSocket&) { peer.Answer(replies); };
        smtp.OnAddressRejected = [](TagSocket&, const std::string&, const std::string&,
                                    bool& proceed) { proceed = true; };
        try {
            smtp.Send();
        } catch (const std::exception&) {
            // A refused or broken reply is an error the caller reports.
        }
    }
    peer.Hangup();
    return 0;
}
