/*
 * Runs the SMTP dialogue for TmsSMTP over the TmsMailBase connection. OpenSession greets the
 * server after the connect, and CloseSession sends QUIT. Send brackets SendMail with Connect and
 * Disconnect. SendMail encodes the message into a temporary file before any envelope command. It
 * then sends MAIL FROM, RCPT TO for each address and DATA, and SendText streams the file. A
 * refused reply becomes EServerError carrying the last reply line.
 */
#include "mail/mssmtp.h"

#include "mail/msmessage.h"
#include "mail/mstempfile.h"

#include <QCoreApplication>

namespace obnovnik {

namespace {

// Integer division: 250 gives 2, while 354 gives 3 and fails here.
bool Is2xx(int code) {
    return code / 100 == 2;
}

} // namespace

TmsSMTP::TmsSMTP() {
    ServiceName = "smtp";
    DefaultPort = 25;
}

void TmsSMTP::Open() {
    CheckServer();
    ResetState();
    // Send's error path reads this flag, so no value may carry over from an earlier failed send.
    inText_ = false;
    TmsMailBase::Open();
}

void TmsSMTP::Fail() const {
    throw EServerError(LastReply());
}

void TmsSMTP::Command2xx(const std::string& line) {
    SendLine(line);
    if (!Is2xx(ReadReply())) {
        Fail();
    }
}

void TmsSMTP::OpenSession() {
    ConnectSocket();
    if (!Is2xx(ReadReply())) {
        Fail();
    }
    SendLine("HELO " + LocalHostName());
    if (Is2xx(ReadReply())) {
        return;
    }
    // Some servers refuse a host name they cannot verify but take the bare command.
    Command2xx("HELO");
}

void TmsSMTP::CloseSession() {
    QCoreApplication::processEvents();
    Command2xx("QUIT");
}

void TmsSMTP::Send() {
    try {
        Connect();
        SendMail();
    } catch (...) {
        // The first failure is what the caller hears of: a QUIT refused after it would hide
        // the reason. A session in an unknown state is not kept for the next send.
        try {
            if (inText_) {
                Close();
            } else {
                Disconnect();
            }
        } catch (...) {
            // Close is the last resort when the orderly ending throws too.
            Close();
        }
        throw;
    }
    Disconnect();
}

void TmsSMTP::SendRecipient(const std::string& address) {
    // Without a handler, or when the handler leaves this false, a refused address ends the send.
    bool proceed = false;
    SendLine("RCPT TO:<" + address + ">");
    if (Is2xx(ReadReply())) {
        return;
    }
    if (OnAddressRejected) {
        OnAddressRejected(*this, address, LastReply(), proceed);
    }
    if (!proceed) {
        Fail();
    }
}

void TmsSMTP::SendMail() {
    if (MailMessage == nullptr) {
        std::string message = "MailMessage property must be assigned";
        if (OnError) {
            OnError(*this, message);
        }
        throw ESocketError(message, kErrMailMessageRequired);
    }
    MailMessage->Validate();
    TTempFileStream text;
    if (OnPrepare) {
        OnPrepare(*this);
    }
    MailMessage->EncodeTo(text);
    text.flush();
    if (OnSending) {
        OnSending(*this);
    }
    const std::string& from = MailMessage->Sender.Address();
    // An empty sender address skips MAIL FROM altogether.
    if (!from.empty()) {
        Command2xx("MAIL FROM:<" + from + ">");
    }
    if (RecipientOverride.empty()) {
        for (const TmsAddressList* list :
             {&MailMessage->Recipients, &MailMessage->CC, &MailMessage->BCC}) {
            for (size_t i = 0; i < list->Count(); ++i) {
                SendRecipient(list->Items(i).Address());
            }
        }
    } else {
        for (const auto& address : RecipientOverride) {
            SendRecipient(address);
        }
    }
    SendLine("DATA");
    // DATA's go-ahead is a 3xx reply, not 2xx.
    if (ReadReply() / 100 != 3) {
        Fail();
    }
    inText_ = true;
    SendText(text);
    SendLine("");
    SendLine(".");
    // Cleared only after the final dot, so a failure inside SendText makes Send close rather than
    // disconnect.
    inText_ = false;
    if (!Is2xx(ReadReply())) {
        Fail();
    }
    if (OnMailSent) {
        OnMailSent(*this);
    }
}

} // namespace obnovnik
