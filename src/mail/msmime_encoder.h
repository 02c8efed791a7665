#pragma once

#include "mail/msbytereader.h"
#include "mail/msmessage.h"

#include <ostream>
#include <string>
#include <string_view>

namespace obnovnik {

// Turns one message into Internet mail text, line by line with CR LF, into an output stream;
// attachments are read in blocks, so no large part is held in memory. Lines go out as they
// are, a lone "." too; the transport's dot-stuffing keeps them apart from the end of the text.
class TmsCustomEncoder {
public:
    explicit TmsCustomEncoder(TmsCustomMessage& message);
    virtual ~TmsCustomEncoder() = default;
    TmsCustomEncoder(const TmsCustomEncoder&) = delete;
    TmsCustomEncoder& operator=(const TmsCustomEncoder&) = delete;

    // Some body line is longer than 255 bytes.
    bool LongLines = false;

    void setOutput(std::ostream& out) { output_ = &out; }
    // The whole text, from the output's current position.
    void EncodeMessage();

    // Writes the text and CR LF; the text ends at a zero byte.
    void WriteLine(std::string_view text);
    void WriteAddressHeader(std::string_view label, const TmsAddressList& list);

protected:
    virtual void WriteHeaders() = 0;

    // The header's own names go from the message's extra lines; the rest are written.
    void WriteExtraHeaders();
    // A header text as it may stand in a header line.
    std::string HeaderText(std::string_view text) const;
    // A display name as the From, To and CC lines write it.
    std::string DisplayName(std::string_view name) const;
    bool EncodesHeaders() const;

    TmsCustomMessage& message_;

private:
    void WriteTextPartHeaders();
    bool BodyNeedsQuotedPrintable() const;
    std::string BodyBytes() const;
    void WriteBodyLines();
    void WriteContentLines(const TmsAttItem& item);
    // Text that holds its own line breaks and no zero byte, as it is.
    void WriteBlock(std::string_view text);
    void WriteBase64Lines(TmsByteReader& reader);
    void WritePlainText();
    void WriteSingleAttachment();
    void WriteFormattedText(const std::string& contentType);
    void WriteMultipart(bool alternative);
    void WriteUuencoded();

    std::ostream* output_ = nullptr;
    bool eightBitBody_ = false;
};

class TmsMessageEncoder : public TmsCustomEncoder {
public:
    explicit TmsMessageEncoder(TmsMessage& message)
        : TmsCustomEncoder(message), mailMessage_(message) {}

protected:
    void WriteHeaders() override;

private:
    TmsMessage& mailMessage_;
};

} // namespace obnovnik
