#pragma once

#include "mail/msmb.h"

#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace obnovnik {

class TmsMessage;

// The code of "MailMessage property must be assigned".
constexpr int kErrMailMessageRequired = 57102;

// Sends one message with the plain SMTP dialogue: HELO, MAIL FROM, RCPT TO, DATA, QUIT. The
// message is encoded into a temporary file first, so progress is a share of the whole text.
class TmsSMTP : public TmsMailBase {
public:
    // The handler sets Proceed to go on with the other addresses after a refused one.
    using TmsAddressRejectedEvent =
        std::function<void(TagSocket& Sender, const std::string& TheAddress,
                           const std::string& ServerReply, bool& Proceed)>;

    TmsSMTP();

    // Not owned; the caller keeps it alive during Send.
    TmsMessage* MailMessage = nullptr;
    // When not empty, these addresses replace the message's in the envelope.
    std::vector<std::string> RecipientOverride;

    TNotifyEvent OnPrepare;
    TNotifyEvent OnSending;
    TNotifyEvent OnMailSent;
    TmsAddressRejectedEvent OnAddressRejected;

    void Open() override;
    void OpenSession() override;
    void CloseSession() override;

    // Connect, SendMail, Disconnect; the connection is closed also when the send fails.
    void Send();
    // Sends MailMessage over a session that is logged in.
    void SendMail();

private:
    // Sends the line and raises EServerError with the reply line unless the reply is 2xx.
    void Command2xx(const std::string& line);
    [[noreturn]] void Fail() const;
    void SendRecipient(const std::string& address);
    // The encoded text, dot-stuffed, in chunks with progress (mssmtp_transmit.cpp).
    void SendText(std::istream& text);

    // Between DATA's go-ahead and the final "."; a QUIT then would only become message text.
    bool inText_ = false;
};

} // namespace obnovnik
