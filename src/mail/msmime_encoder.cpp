/*
 * Writes a message as CRLF-ended lines on an output stream, which must be set before
 * EncodeMessage, or EncodeMessage throws. The subclass's WriteHeaders writes the header block.
 * EncodeMessage then picks the body writer from the freshly derived content type: plain text, one
 * attachment, HTML or RTF text, or a multipart that may nest an alternative group. UU encoding
 * skips MIME and appends uuencoded attachments. Header texts are flattened to one line and, under
 * MIME, made into encoded words. Body text goes as 7bit or quoted-printable according to flags the
 * constructor sets, and each failed write raises EMessageError.
 */
#include "mail/msmime_encoder.h"

#include "mail/msbase64.h"
#include "mail/msboundary.h"
#include "mail/mserrors.h"
#include "mail/msheadertext.h"
#include "mail/mslatin1.h"
#include "mail/msquotedprintable.h"
#include "mail/msstrings.h"
#include "mail/msuucode.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace obnovnik {

namespace {

// Base64 lines encoded and written at a time.
constexpr std::size_t kBase64BlockLines = 4096;
// Any body line longer than this many bytes forces quoted-printable.
constexpr std::size_t kLongLine = 255;

bool HasEightBit(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

// Line breaks inside a header text would start lines of their own.
std::string OneLine(std::string_view text) {
    std::string out(text);
    // Each CR or LF becomes one blank, so the length stays the same: "a\r\nb" becomes "a  b".
    for (char& c : out) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return out;
}

// A file name as a quoted parameter value: control characters become "_", and quotes and
// backslashes are escaped, so the name can never end the header early.
std::string QuotedFileName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Example: the name a"b followed by a TAB becomes a\"b_.
        if (u < 32 || u == 127) {
            out += '_';
        } else {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
    }
    return out;
}

std::string FileNameOf(const TmsAttItem& item) {
    return std::string(LastPathComponent(item.FileName()));
}

std::string LowerFileNameOf(const TmsAttItem& item) {
    return LowerAscii(LastPathComponent(item.FileName()));
}

const char* EncodingName(const TmsAttItem& item) {
    // Encoding indexes EncodingNames; a value past its end raises instead of reading beyond the
    // table.
    if (item.Encoding >= EncodingNames.size()) {
        throw EMessageError("Invalid attachment encoding " + std::to_string(item.Encoding));
    }
    return EncodingNames[item.Encoding];
}

// The specials of RFC 5322 that a bare display name may not hold.
bool NeedsQuotes(std::string_view name) {
    // DisplayName wraps a name that holds any of these in quotes, unless the name already has a
    // quote.
    return name.find_first_of("()<>[]:;@\\,.") != std::string_view::npos;
}

} // namespace

// A line that begins with "." is written as it is: the SMTP client doubles that dot on the
// wire, so doubling it here too would reach the reader as "..".
TmsCustomEncoder::TmsCustomEncoder(TmsCustomMessage& message) : message_(message) {
    // One scan of the body sets LongLines and eightBitBody_, and later body writers rely on both.
    for (const std::string& line : message_.Body) {
        LongLines = LongLines || line.size() > kLongLine;
        eightBitBody_ = eightBitBody_ || HasEightBit(line);
    }
}

void TmsCustomEncoder::WriteLine(std::string_view text) {
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        text = text.substr(0, zero);
    }
    output_->write(text.data(), static_cast<std::streamsize>(text.size()));
    output_->write("\r\n", 2);
    // The stream state is checked after each line, so a failed write raises at once.
    if (!*output_) {
        throw EMessageError("Cannot write the message text");
    }
}

void TmsCustomEncoder::WriteBlock(std::string_view text) {
    output_->write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!*output_) {
        throw EMessageError("Cannot write the message text");
    }
}

void TmsCustomEncoder::WriteBase64Lines(TmsByteReader& reader) {
    // A short read is the end: its rest makes the last line, an empty one when no byte is left.
    std::vector<char> source(kBase64BlockLines * kBase64LineBytes);
    std::vector<char> text(kBase64BlockLines * kBase64LineSize);
    for (;;) {
        const std::size_t n = reader.ReadFull(source.data(), source.size());
        const std::size_t lines = n / kBase64LineBytes;
        // Base64EncodeLines turns the full lines into text and returns where its output ends; the
        // rest of a short read is appended after it.
        char* end = Base64EncodeLines(source.data(), lines, text.data());
        // A buffer filled exactly is not the end. When the input length is a whole multiple of the
        // buffer, one more read returns 0 and writes only the final empty line.
        const bool last = n < source.size();
        if (last) {
            const std::string rest = Base64Encode(std::string_view(
                source.data() + lines * kBase64LineBytes, n - lines * kBase64LineBytes));
            std::memcpy(end, rest.data(), rest.size());
            end += rest.size();
            *end++ = '\r';
            *end++ = '\n';
        }
        WriteBlock(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
        if (last) {
            return;
        }
    }
}

bool TmsCustomEncoder::EncodesHeaders() const {
    return message_.Encoding == TMsgEncoding::meMIME;
}

std::string TmsCustomEncoder::HeaderText(std::string_view text) const {
    const std::string line = OneLine(text);
    if (!EncodesHeaders()) {
        return line;
    }
    // EncodeHeaderJis encodes only a text that begins with ESC. The other charsets use UTF-8
    // words, which leave ASCII text untouched.
    if (message_.CharSet == TCharSet::csISO2022jp) {
        return EncodeHeaderJis(line);
    }
    return EncodeHeaderUtf8(line);
}

std::string TmsCustomEncoder::DisplayName(std::string_view name) const {
    std::string text = OneLine(name);
    const bool jis = message_.CharSet == TCharSet::csISO2022jp;
    // An encoded word needs no quotes, and quotes inside it would show.
    if (EncodesHeaders() && !jis && HasEightBit(text)) {
        return EncodeHeaderUtf8(text);
    }
    if (text.find('"') == std::string::npos && NeedsQuotes(text)) {
        text = "\"" + text + "\"";
    }
    return EncodesHeaders() && jis ? EncodeHeaderJis(text) : text;
}

void TmsCustomEncoder::WriteAddressHeader(std::string_view label, const TmsAddressList& list) {
    if (list.Count() == 0) {
        return;
    }
    std::string head(label);
    if (head.empty() || head.back() != ':') {
        head += ':';
    }
    // The label is padded to ten characters, and later entries are indented by ten blanks, so each
    // address after the first is a continuation line. For example, "To" becomes "To:" plus seven
    // blanks, and every entry but the last ends with a comma.
    if (head.size() < 10) {
        head.resize(10, ' ');
    }
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const TmsMailAddress& entry = list.Items(i);
        std::string line = i == 0 ? head : std::string(10, ' ');
        line += DisplayName(entry.Name()) + " <" + OneLine(entry.Address()) + ">";
        if (i + 1 < list.Count()) {
            line += ',';
        }
        WriteLine(line);
    }
}

void TmsCustomEncoder::WriteExtraHeaders() {
    // These are the headers the encoder writes itself. Each is removed from the message's own
    // Headers, which changes the message, so that it is not written twice. DeleteHeader removes
    // only the first header of each name.
    static constexpr std::array<const char*, 11> kOwn = {"From",
                                                         "To",
                                                         "CC",
                                                         "BCC",
                                                         "Return-Receipt-To",
                                                         "X-Priority",
                                                         "Subject",
                                                         "Mime-Version",
                                                         "Content-Type",
                                                         "X-Encoding",
                                                         "Content-Transfer-Encoding"};
    for (const char* name : kOwn) {
        DeleteHeader(message_.Headers, name);
    }
    // What remains, continuation lines included, is written as it stands.
    for (const std::string& line : message_.Headers) {
        WriteLine(line);
    }
}

void TmsCustomEncoder::EncodeMessage() {
    if (output_ == nullptr) {
        throw EMessageError("No output for the message text");
    }
    WriteHeaders();
    if (message_.Encoding == TMsgEncoding::meUU) {
        WriteUuencoded();
        return;
    }
    // ContentType() derives and stores the type again, so it reflects the message as it is now.
    const std::string type = message_.ContentType();
    if (type == "multipart/mixed") {
        WriteMultipart(false);
    } else if (type == "text/plain") {
        // text/plain with an attachment comes from an empty body whose one attachment is itself
        // text/plain, and it is written as that attachment.
        if (message_.Attachments().Count() == 0) {
            WritePlainText();
        } else {
            WriteSingleAttachment();
        }
    } else if (type == "text/html" || type == "text/rtf") {
        WriteFormattedText(type);
    } else if (type == "multipart/alternative") {
        WriteMultipart(true);
    } else {
        // Any other type is the one attachment's own type from an empty body.
        WriteSingleAttachment();
    }
    output_->flush();
    if (!*output_) {
        throw EMessageError("Cannot write the message text");
    }
}

bool TmsCustomEncoder::BodyNeedsQuotedPrintable() const {
    // Quoted-printable is always used for ISO-8859-1. It is also used for any line over 255 bytes
    // and for 8-bit text under US-ASCII. Otherwise ISO-2022-JP text goes as 7bit.
    return message_.CharSet == TCharSet::csISO8859 || LongLines ||
           (message_.CharSet == TCharSet::csUSASCII && eightBitBody_);
}

void TmsCustomEncoder::WriteTextPartHeaders() {
    switch (message_.CharSet) {
    case TCharSet::csUSASCII:
        // 8-bit text is our UTF-8 and is said to be so.
        WriteLine(eightBitBody_ ? "Content-Type: text/plain; charset=\"utf-8\""
                                : "Content-Type: text/plain; charset=\"us-ascii\"");
        break;
    case TCharSet::csISO2022jp:
        WriteLine("Content-Type: text/plain; charset=\"iso-2022-jp\"");
        break;
    case TCharSet::csISO8859:
        WriteLine("Content-Type: text/plain; charset=\"iso-8859-1\"");
        break;
    }
    WriteLine(BodyNeedsQuotedPrintable() ? "Content-Transfer-Encoding: quoted-printable"
                                         : "Content-Transfer-Encoding: 7bit");
}

std::string TmsCustomEncoder::BodyBytes() const {
    std::string text;
    for (const std::string& line : message_.Body) {
        text += line;
        text += "\r\n";
    }
    // For ISO-8859-1 the joined text is converted, which raises EMessageError for characters
    // beyond that set.
    return message_.CharSet == TCharSet::csISO8859 ? Utf8ToLatin1(text) : text;
}

void TmsCustomEncoder::WriteBodyLines() {
    if (!BodyNeedsQuotedPrintable()) {
        for (const std::string& line : message_.Body) {
            WriteLine(line);
        }
        return;
    }
    const std::string text = BodyBytes();
    TmsStringReader reader(text);
    TQuotedPrintable().Encode(reader, [this](const std::string& line) { WriteLine(line); });
}

void TmsCustomEncoder::WriteContentLines(const TmsAttItem& item) {
    const std::unique_ptr<TmsByteReader> reader = item.Contents.NewReader();
    // Encoding 1 is written as base64 lines, 2 as quoted-printable, and any other value as plain
    // text lines.
    switch (item.Encoding) {
    case 1:
        WriteBase64Lines(*reader);
        break;
    case 2:
        TQuotedPrintable().Encode(*reader, [this](const std::string& line) { WriteLine(line); });
        break;
    default: {
        // Text lines end at CR LF, CR or LF; a final break gives no empty line.
        std::string line;
        std::array<char, 65536> buffer{};
        bool afterCr = false;
        for (std::size_t n; (n = reader->Read(buffer.data(), buffer.size())) > 0;) {
            for (std::size_t i = 0; i < n; ++i) {
                const char c = buffer[i];
                // afterCr lasts across reads, so a CR LF split between two buffers still counts as
                // one break. Example: "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives "a", ""
                // and "b".
                if (c == '\n' && afterCr) {
                    afterCr = false;
                    continue;
                }
                afterCr = c == '\r';
                if (c == '\r' || c == '\n') {
                    WriteLine(line);
                    line.clear();
                } else {
                    line += c;
                }
            }
        }
        // A last line with no break after it is still written.
        if (!line.empty()) {
            WriteLine(line);
        }
        break;
    }
    }
}

void TmsCustomEncoder::WritePlainText() {
    WriteTextPartHeaders();
    WriteLine("");
    WriteBodyLines();
}

void TmsCustomEncoder::WriteSingleAttachment() {
    // A body with no attachment but a stored type other than text/plain, HTML, RTF or a multipart
    // lands here and raises.
    if (message_.Attachments().Count() == 0) {
        throw EMessageError("List index out of bounds (0)");
    }
    const TmsAttItem& item = message_.Attachments().Items(0);
    const std::string name = QuotedFileName(FileNameOf(item));
    WriteLine("Content-Type: " + item.ContentType + "; name=\"" + name + "\"");
    WriteLine(std::string("Content-Transfer-Encoding: ") + EncodingName(item));
    WriteLine("Content-Disposition: attachment; filename=\"" + name + "\"");
    WriteLine("");
    WriteContentLines(item);
}

void TmsCustomEncoder::WriteFormattedText(const std::string& contentType) {
    // With an empty body the text is the one "_htmbody.htm" or "_rtfbody.rtf" attachment.
    const bool fromAttachment = message_.Body.empty() && message_.Attachments().Count() == 1;
    std::string head =
        contentType == "text/html" ? "Content-Type: text/html" : "Content-Type: text/rtf";
    if (message_.CharSet != TCharSet::csUSASCII) {
        head += "; charset=\"iso-8859-1\"";
    } else if (!fromAttachment && eightBitBody_) {
        head += "; charset=\"utf-8\"";
    }
    WriteLine(head);
    WriteLine("Content-Transfer-Encoding: quoted-printable");
    WriteLine("");
    // The attachment's bytes are encoded straight from its reader, and Body stays empty.
    if (fromAttachment) {
        const std::unique_ptr<TmsByteReader> reader =
            message_.Attachments().Items(0).Contents.NewReader();
        TQuotedPrintable().Encode(*reader, [this](const std::string& line) { WriteLine(line); });
        return;
    }
    const std::string text = BodyBytes();
    TmsStringReader reader(text);
    std::vector<std::string> lines;
    TQuotedPrintable().Encode(reader, [&lines](const std::string& line) { lines.push_back(line); });
    // Body is replaced by the encoded lines before they are written.
    message_.Body = lines;
    for (const std::string& line : lines) {
        WriteLine(line);
    }
}

void TmsCustomEncoder::WriteMultipart(bool alternative) {
    const TmsAttList& attachments = message_.Attachments();
    if (attachments.Count() == 0) {
        throw EMessageError("List index out of bounds (0)");
    }
    const std::string first = LowerFileNameOf(attachments.Items(0));
    // When the body is empty and the first attachment is the HTML or RTF text, that part is
    // written without name or disposition. Both flags are cleared from the second part on.
    bool htmBody = message_.Body.empty() && first == "_htmbody.htm";
    bool rtfBody = message_.Body.empty() && first == "_rtfbody.rtf";
    std::string boundary = NewBoundary();
    WriteLine("Content-Type: " + message_.ContentType() + "; boundary=\"" + boundary + "\"");
    WriteLine("");
    WriteLine("This is a multipart message in MIME format");
    WriteLine("");
    WriteLine("--" + boundary);
    // Leading "_alt." attachments in a mixed message are nested in an inner multipart/alternative,
    // and outer keeps the mixed boundary for when the group ends. A message that is itself
    // alternative needs no nesting.
    bool altGroup = first.starts_with("_alt.");
    std::string outer = boundary;
    if (altGroup && !alternative) {
        boundary = NewBoundary();
        WriteLine("Content-Type:  multipart/alternative; boundary=\"" + boundary + "\"");
        WriteLine("Content-Transfer-Encoding: 7bit");
        WriteLine("");
        WriteLine("--" + boundary);
    }
    // The body part uses the boundary in use, so with an open group it becomes the group's first
    // alternative.
    if (!message_.Body.empty()) {
        WriteTextPartHeaders();
        WriteLine("");
        WriteBodyLines();
        WriteLine("");
        WriteLine("--" + boundary);
    }
    const std::size_t count = attachments.Count();
    for (std::size_t i = 0; i < count; ++i) {
        const TmsAttItem& item = attachments.Items(i);
        if (i > 0) {
            WriteLine("");
            WriteLine("--" + boundary);
            htmBody = false;
            rtfBody = false;
        }
        // Parts of an alternative group and the HTML or RTF body carry no name or disposition.
        const bool bare = alternative || altGroup || htmBody || rtfBody;
        const std::string name = QuotedFileName(FileNameOf(item));
        std::string type = "Content-Type: " + item.ContentType;
        if (!bare) {
            type += "; name=\"" + name + "\"";
        }
        WriteLine(type);
        WriteLine(std::string("Content-Transfer-Encoding: ") + EncodingName(item));
        if (!bare) {
            WriteLine("Content-Disposition: attachment; filename=\"" + name + "\"");
        }
        WriteLine("");
        WriteContentLines(item);
        WriteLine("");
        if (i + 1 == count) {
            WriteLine("--" + boundary + "--");
        } else if (altGroup && !LowerFileNameOf(attachments.Items(i + 1)).starts_with("_alt.")) {
            altGroup = false;
            WriteLine("--" + boundary + "--");
            boundary = outer;
        }
    }
}

void TmsCustomEncoder::WriteUuencoded() {
    WriteLine("");
    for (const std::string& line : message_.Body) {
        WriteLine(line);
    }
    const TmsAttList& attachments = message_.Attachments();
    for (std::size_t i = 0; i < attachments.Count(); ++i) {
        const TmsAttItem& item = attachments.Items(i);
        WriteLine("");
        std::string name = FileNameOf(item);
        // Control bytes in the name become "_" so the name cannot break the begin line.
        for (char& c : name) {
            if (static_cast<unsigned char>(c) < 32 || c == 127) {
                c = '_';
            }
        }
        WriteLine("begin 600 " + name);
        const std::unique_ptr<TmsByteReader> reader = item.Contents.NewReader();
        char block[kUuBlockSize];
        for (;;) {
            // Each full block becomes one line, and a short read is the last. An input that fills
            // the blocks exactly ends with a line made from 0 bytes.
            const std::size_t n = reader->ReadFull(block, sizeof block);
            WriteLine(UuencodeLine(std::string_view(block, n)));
            if (n < sizeof block) {
                break;
            }
        }
        // A "`" line and then "end" close each file.
        WriteLine("`");
        WriteLine("end");
    }
}

void TmsMessageEncoder::WriteHeaders() {
    const TmsMessage& m = mailMessage_;
    // The From line is written whatever the sender holds; Validate is not called here.
    WriteLine("From:     " + DisplayName(m.Sender.Name()) + " <" + OneLine(m.Sender.Address()) +
              ">");
    // BCC is not written, so blind recipients stay out of the text.
    WriteAddressHeader("To", m.Recipients);
    WriteAddressHeader("CC", m.CC);
    if (m.ReturnReceipt) {
        WriteLine("Return-Receipt-To: <" + OneLine(m.Sender.Address()) + ">");
    }
    if (m.Priority == TPriority::ptLow) {
        WriteLine("X-Priority: 5");
    } else if (m.Priority == TPriority::ptHigh) {
        WriteLine("X-Priority: 1");
    }
    // Extra headers come after the priority and before Subject; writing them removes the encoder's
    // own names from the message's Headers.
    WriteExtraHeaders();
    if (!m.Subject().empty()) {
        WriteLine("Subject: " + HeaderText(m.Subject()));
    }
    if (m.Encoding == TMsgEncoding::meMIME) {
        WriteLine("Mime-Version: 1.0");
    }
}

} // namespace obnovnik
