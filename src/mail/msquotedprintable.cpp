/*
 * Encodes and decodes quoted-printable text. Encode pulls bytes through the buffered ByteStream
 * and cuts them into paragraphs at line breaks. EncodeParagraph splits each paragraph into pieces,
 * and EscapePiece escapes them. Every finished line goes to the caller's callback. Decode joins
 * soft-broken lines back into paragraphs and writes them to a stream, with every hard break as CR
 * LF.
 */
#include "mail/msquotedprintable.h"

#include "mail/mserrors.h"
#include "mail/msstrings.h"

namespace obnovnik {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

std::string EscapePiece(std::string_view piece) {
    std::string out;
    out.reserve(piece.size() + 8);
    for (const char ch : piece) {
        const auto c = static_cast<unsigned char>(ch);
        // Control bytes including tab, the equals sign and every byte of 128 or more become three
        // characters, so one encoded line can reach 65 × 3 + 1 = 196 characters.
        if (c < 32 || c == '=' || c >= 128) {
            out += '=';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    // A line that is a lone dot would end the mail text on the wire; "=2E" is the same byte.
    if (out == ".") {
        out = "=2E";
    }
    return out;
}

// Buffered byte-by-byte reading with one byte of look-ahead.
class ByteStream {
public:
    explicit ByteStream(TmsByteReader& source) : source_(source) {}

    bool Next(char& c) {
        if (!Fill()) {
            return false;
        }
        c = buffer_[pos_++];
        return true;
    }
    bool Peek(char& c) {
        if (!Fill()) {
            return false;
        }
        c = buffer_[pos_];
        return true;
    }
    bool AtEnd() { return !Fill(); }

private:
    // Refills only once the buffer is used up; a Read of zero bytes is taken as the end of the
    // source.
    bool Fill() {
        if (pos_ < size_) {
            return true;
        }
        size_ = source_.Read(buffer_, sizeof buffer_);
        pos_ = 0;
        return size_ > 0;
    }

    TmsByteReader& source_;
    char buffer_[65536];
    std::size_t pos_ = 0;
    std::size_t size_ = 0;
};

} // namespace

void TQuotedPrintable::EncodeParagraph(std::string_view paragraph, bool softEnd,
                                       const std::function<void(const std::string&)>& onLine) {
    std::size_t start = 0;
    for (;;) {
        if (start + kPieceSize > paragraph.size()) {
            onLine(EscapePiece(paragraph.substr(start)) + (softEnd ? "=" : ""));
            return;
        }
        std::size_t next = start + kPieceSize;
        // Takes the last blank at offsets 64 down to 1 of the piece, and that blank starts the
        // next line. Offset 0 is left out so each round moves forward even when a piece begins
        // with the blank a split left there. Example: 100 bytes with a lone blank at offset 40
        // give bytes 0–39 plus "=", then bytes 40–99.
        for (std::size_t p = start + kPieceSize; p > start; --p) {
            if (p < paragraph.size() && paragraph[p] == ' ') {
                next = p;
                break;
            }
        }
        onLine(EscapePiece(paragraph.substr(start, next - start)) + "=");
        start = next;
    }
}

void TQuotedPrintable::Encode(TmsByteReader& source,
                              const std::function<void(const std::string&)>& onLine) {
    ByteStream in(source);
    std::string paragraph;
    paragraph.reserve(kParagraphSize);
    while (!Canceled && !in.AtEnd()) {
        paragraph.clear();
        bool broken = false;
        char c = 0;
        while (in.Next(c)) {
            if (c == '\r' || c == '\n') {
                char after = 0;
                // CR LF counts as one break; a lone CR or LF is one too, so LF then CR makes two.
                if (c == '\r' && in.Peek(after) && after == '\n') {
                    in.Next(after);
                }
                broken = true;
                break;
            }
            // The largest accepted paragraph is 24575 bytes.
            if (paragraph.size() >= kParagraphSize - 1) {
                throw EMessageError("Paragraph is too large");
            }
            paragraph += c;
        }
        // Text that does not end with a line break ends with a soft break, so the reader
        // gets no line break that was not there.
        EncodeParagraph(paragraph, !broken, onLine);
    }
}

void TQuotedPrintable::Decode(const std::vector<std::string>& lines, std::ostream& out) {
    std::string paragraph;
    for (const std::string& line : lines) {
        std::string decoded;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const int high = line[i] == '=' && i + 1 < line.size() ? HexValue(line[i + 1]) : -1;
            if (high < 0) {
                decoded += line[i];
            } else if (i + 2 < line.size() && HexValue(line[i + 2]) >= 0) {
                decoded += static_cast<char>(high * 16 + HexValue(line[i + 2]));
                i += 2;
            } else if (i + 2 == line.size()) {
                decoded += static_cast<char>(high);
                i += 1;
            } else {
                decoded += line[i];
            }
        }
        // A "=" left as the last decoded byte marks a soft break, and the next line continues the
        // paragraph.
        const bool soft = !decoded.empty() && decoded.back() == '=';
        if (soft) {
            decoded.pop_back();
        } else if (decoded.empty() || decoded.back() != '\x1A') {
            decoded += "\r\n";
        }
        if (paragraph.size() + decoded.size() >= kParagraphSize - 1) {
            throw EMessageError("Paragraph is too large");
        }
        paragraph += decoded;
        if (!soft) {
            out << paragraph;
            paragraph.clear();
        }
    }
    // Text left from a final soft-broken line goes out without CR LF, matching the encoder's soft
    // end.
    out << paragraph;
}

} // namespace obnovnik
