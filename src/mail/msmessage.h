#pragma once

#include "mail/msaddress.h"
#include "mail/msattach.h"
#include "mail/msheaders.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

enum class TMsgEncoding : std::uint8_t { meMIME, meUU };
enum class TCharSet : std::uint8_t { csUSASCII, csISO8859, csISO2022jp };
enum class TPriority : std::uint8_t { ptLow, ptNormal, ptHigh };

// What the sender, the subject, extra header lines, the body and the attachments of one message
// or article hold. Text is UTF-8; the encoder turns it into what the wire needs.
class TmsCustomMessage {
public:
    TmsCustomMessage() = default;
    virtual ~TmsCustomMessage() = default;
    TmsCustomMessage(const TmsCustomMessage&) = delete;
    TmsCustomMessage& operator=(const TmsCustomMessage&) = delete;

    TMsgEncoding Encoding = TMsgEncoding::meMIME;
    TCharSet CharSet = TCharSet::csUSASCII;
    TmsMailAddress Sender;
    TmsHeaders Headers;            // extra header lines, written as they are
    std::vector<std::string> Body; // one entry per line
    int Tag = 0;

    TmsAttList& Attachments() { return attachments_; }
    const TmsAttList& Attachments() const { return attachments_; }
    // Copies the items; the stored type becomes "text/plain" or "multipart/mixed".
    void setAttachments(const TmsAttList& attachments);

    // Derived from what the message holds (and stored) on every read.
    std::string ContentType();
    // Stored in lower case; it counts only for a message with a body and no attachment.
    void setContentType(std::string_view type);

    const std::string& Subject() const { return subject_; }
    void setSubject(std::string_view subject);

    // Throws EMessageError when the message cannot be sent.
    virtual void Validate();
    // Writes the whole message text, line by line, into `out`; the message changes as the
    // encoder describes (its own header names removed from Headers, an HTML or RTF body
    // replaced by its encoded lines).
    virtual void EncodeTo(std::ostream& out) = 0;
    // Reading received messages is not supported; throws EMessageError.
    virtual void DecodeFrom(std::istream& in);
    virtual void Clear();
    virtual void SetFromHeaders(const TmsHeaders& headers);
    virtual void Assign(const TmsCustomMessage& source);

private:
    std::string DerivedContentType() const;

    TmsAttList attachments_;
    std::string contentType_ = "text/plain";
    std::string subject_;
};

// An e-mail message.
class TmsMessage : public TmsCustomMessage {
public:
    TmsAddressList Recipients;
    bool ReturnReceipt = false;
    TPriority Priority = TPriority::ptNormal;
    TmsAddressList CC;
    TmsAddressList BCC;

    void Validate() override;
    void EncodeTo(std::ostream& out) override;
    void Clear() override;
    void SetFromHeaders(const TmsHeaders& headers) override;
    void Assign(const TmsCustomMessage& source) override;
};

} // namespace obnovnik
