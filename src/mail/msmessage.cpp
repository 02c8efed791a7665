/*
 * Derives a message's content type from its body and attachments, and validates, clears, copies
 * and fills messages from received headers. TmsMessage adds recipient lists, priority and a
 * receipt request, and hands output to TmsMessageEncoder. Every ContentType() read and every
 * Assign overwrites the stored type with a fresh derivation. A value from setContentType or
 * setAttachments therefore survives only where the derivation falls back to it.
 */
#include "mail/msmessage.h"

#include "mail/msarticle.h"
#include "mail/mserrors.h"
#include "mail/msmime_encoder.h"
#include "mail/msstrings.h"

#include <algorithm>

namespace obnovnik {

namespace {

bool HasAddress(const TmsAddressList& list) {
    for (std::size_t i = 0; i < list.Count(); ++i) {
        if (!list.Items(i).Address().empty()) {
            return true;
        }
    }
    return false;
}

// Appends to the list without clearing it: one new entry per address text, in header order.
void AddParsed(const TmsHeaders& headers, std::string_view name, TmsAddressList& list) {
    std::vector<std::string> texts;
    GetHeaderAddresses(headers, name, texts);
    for (const std::string& text : texts) {
        auto address = std::make_unique<TmsMailAddress>();
        ParseAddress(text, *address);
        list.Add(std::move(address));
    }
}

} // namespace

void TmsCustomMessage::setAttachments(const TmsAttList& attachments) {
    attachments_.Assign(attachments);
    contentType_ = attachments_.Count() == 0 ? "text/plain" : "multipart/mixed";
}

std::string TmsCustomMessage::ContentType() {
    contentType_ = DerivedContentType();
    return contentType_;
}

std::string TmsCustomMessage::DerivedContentType() const {
    if (Encoding == TMsgEncoding::meUU) {
        return {};
    }
    // The checks run in order. UU gives no type. Attachments whose lower-case file names all start
    // with "_alt." give multipart/alternative. An empty body with only "_rtfbody.rtf" or
    // "_htmbody.htm" gives text/rtf or text/html. Any other empty body gives text/plain, the one
    // attachment's own type, or multipart/mixed. A body with attachments gives multipart/mixed.
    const std::size_t count = attachments_.Count();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(LowerAscii(LastPathComponent(attachments_.Items(i).FileName())));
    }
    const bool allAlternatives =
        count > 0 && std::all_of(names.begin(), names.end(),
                                 [](const std::string& n) { return n.starts_with("_alt."); });
    if (allAlternatives) {
        return "multipart/alternative";
    }
    if (count == 1 && Body.empty() && names[0] == "_rtfbody.rtf") {
        return "text/rtf";
    }
    if (count == 1 && Body.empty() && names[0] == "_htmbody.htm") {
        return "text/html";
    }
    if (Body.empty()) {
        // Example: an empty body with one attachment "photo.jpg" of type "image/jpeg" yields
        // "image/jpeg".
        return count == 0   ? "text/plain"
               : count == 1 ? attachments_.Items(0).ContentType
                            : "multipart/mixed";
    }
    if (count > 0) {
        return "multipart/mixed";
    }
    // Only a body with no attachment reaches the stored type, which falls back to text/plain when
    // it is empty.
    return contentType_.empty() ? "text/plain" : contentType_;
}

void TmsCustomMessage::setContentType(std::string_view type) {
    contentType_ = CutChars(LowerAscii(type));
}

void TmsCustomMessage::setSubject(std::string_view subject) {
    subject_ = CutChars(subject);
}

void TmsCustomMessage::Validate() {
    if (Sender.Address().empty()) {
        throw EMessageError("The address of sender is required");
    }
}

void TmsCustomMessage::DecodeFrom(std::istream& /*in*/) {
    throw EMessageError("Reading a message text is not supported");
}

void TmsCustomMessage::Clear() {
    Body.clear();
    attachments_.Clear();
    Sender.Clear();
    Headers.clear();
    subject_.clear();
    Encoding = TMsgEncoding::meMIME;
    CharSet = TCharSet::csUSASCII;
    contentType_.clear();
}

void TmsCustomMessage::SetFromHeaders(const TmsHeaders& headers) {
    ParseAddress(GetHeaderValue(headers, "FROM"), Sender);
    const std::string subject = GetHeaderValue(headers, "Subject");
    // An empty or missing Subject leaves the current subject as it is.
    if (!subject.empty()) {
        setSubject(subject);
    }
    // The received lines replace Headers whole, including From, To and Subject; the encoder
    // deletes its own header names before it writes the rest.
    Headers = headers;
}

void TmsCustomMessage::Assign(const TmsCustomMessage& source) {
    if (&source == this) {
        return;
    }
    Sender.Assign(source.Sender);
    subject_ = source.subject_;
    Encoding = source.Encoding;
    CharSet = source.CharSet;
    Headers = source.Headers;
    Body = source.Body;
    attachments_.Assign(source.attachments_);
    // The type is derived from the source's data rather than copied, so the source's stored type
    // is not carried over as it stands.
    contentType_ = source.DerivedContentType();
    Tag = source.Tag;
}

void TmsMessage::Validate() {
    TmsCustomMessage::Validate();
    if (!HasAddress(Recipients) && !HasAddress(CC) && !HasAddress(BCC)) {
        throw EMessageError("At least one Recipient, CC or BCC must be entered");
    }
}

void TmsMessage::EncodeTo(std::ostream& out) {
    TmsMessageEncoder encoder(*this);
    encoder.setOutput(out);
    encoder.EncodeMessage();
}

void TmsMessage::Clear() {
    TmsCustomMessage::Clear();
    CC.Clear();
    BCC.Clear();
    Recipients.Clear();
}

void TmsMessage::SetFromHeaders(const TmsHeaders& headers) {
    ParseAddress(GetHeaderValue(headers, "FROM"), Sender);
    AddParsed(headers, "TO", Recipients);
    AddParsed(headers, "CC", CC);
    AddParsed(headers, "BCC", BCC);
    const std::string subject = GetHeaderValue(headers, "Subject");
    if (!subject.empty()) {
        setSubject(subject);
    }
    const std::string priority = GetHeaderValue(headers, "X-Priority");
    // Only "1" and "5" count; any other value, such as "3" or none, gives ptNormal.
    Priority = priority == "1"   ? TPriority::ptHigh
               : priority == "5" ? TPriority::ptLow
                                 : TPriority::ptNormal;
    // Sets the flag but never clears it, so an earlier true stays.
    if (!GetHeaderValue(headers, "Return-receipt-to").empty()) {
        ReturnReceipt = true;
    }
    Headers = headers;
}

void TmsMessage::Assign(const TmsCustomMessage& source) {
    if (&source == this) {
        return;
    }
    // The recipient fields are copied only from another TmsMessage; the base Assign copies the
    // common part in every case.
    if (const auto* message = dynamic_cast<const TmsMessage*>(&source)) {
        Recipients.Assign(message->Recipients);
        CC.Assign(message->CC);
        BCC.Assign(message->BCC);
        Priority = message->Priority;
        ReturnReceipt = message->ReturnReceipt;
    } else if (dynamic_cast<const TmsArticle*>(&source) != nullptr) {
        Headers = source.Headers;
    }
    TmsCustomMessage::Assign(source);
}

} // namespace obnovnik
