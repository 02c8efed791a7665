#pragma once

#include "mail/msbytereader.h"

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

// Quoted-printable text as this mail system writes it: paragraphs (ended by CR LF, CR or LF)
// cut into pieces of at most 65 source bytes, preferably before a blank, with "=" soft breaks.
class TQuotedPrintable {
public:
    static constexpr std::size_t kParagraphSize = 24576;
    static constexpr std::size_t kPieceSize = 65;

    // Checked between paragraphs; a set flag ends the run quietly.
    bool Canceled = false;

    // Reads the source to its end and hands each encoded line to `onLine`. Throws
    // EMessageError "Paragraph is too large" for a paragraph of 24576 bytes or more.
    void Encode(TmsByteReader& source, const std::function<void(const std::string&)>& onLine);

    // Joins soft-broken lines, decodes "=XX", and writes each paragraph followed by CR LF.
    void Decode(const std::vector<std::string>& lines, std::ostream& out);

    // The encoded lines of one paragraph (no CR or LF inside); with `softEnd` its last line
    // ends in a soft break too.
    static void EncodeParagraph(std::string_view paragraph, bool softEnd,
                                const std::function<void(const std::string&)>& onLine);
};

} // namespace obnovnik
