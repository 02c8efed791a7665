/*
 * Turns bytes written by Windows tools into UTF-8 and splits text into lines. WindowsTextToUtf8
 * drops a UTF-8 BOM, keeps valid UTF-8 as it is, trims a character cut in two at a size limit, and
 * otherwise decodes the whole text as Windows-1250 through Cp1250Text. Cp1250Text converts runs of
 * assigned bytes and puts U+FFFD for each unassigned one. The table of assigned bytes is built
 * once, by asking Cp1250ToUtf8 about each byte alone.
 */
#include "platform/windows_text.h"

#include "platform/codepage.h"
#include "platform/utf16.h"

#include <array>

namespace obnovnik {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The length a UTF-8 lead byte announces; 0 for a byte that cannot lead.
size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// Valid UTF-8 up to a last character that the cut left unfinished.
bool EndsInCutCharacter(std::string_view text, size_t invalidAt) {
    // Example: a text ending in the lone byte 0xC4 gives length 2 and tail 1, so it counts as cut;
    // a tail as long as the announced length is a real error, not a cut.
    const size_t length = SequenceLength(static_cast<unsigned char>(text[invalidAt]));
    const size_t tail = text.size() - invalidAt;
    if (length == 0 || tail >= length) {
        return false;
    }
    for (size_t i = invalidAt + 1; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            return false;
        }
    }
    return true;
}

bool Cp1250Assigned(unsigned char byte) {
    // Built on first use by trying each of the 256 bytes alone, so the table always agrees with
    // Cp1250ToUtf8.
    static const std::array<bool, 256> assigned = [] {
        std::array<bool, 256> table{};
        for (size_t b = 0; b < table.size(); ++b) {
            const char c = static_cast<char>(b);
            try {
                Cp1250ToUtf8(std::string_view(&c, 1));
                table[b] = true;
            } catch (const ECodePage&) {
                table[b] = false;
            }
        }
        return table;
    }();
    return assigned[byte];
}

std::string Cp1250Text(std::string_view bytes) {
    std::string text;
    while (!bytes.empty()) {
        size_t run = 0;
        while (run < bytes.size() && Cp1250Assigned(static_cast<unsigned char>(bytes[run]))) {
            ++run;
        }
        // The run is empty when the remaining bytes start with an unassigned one.
        text += Cp1250ToUtf8(bytes.substr(0, run));
        if (run < bytes.size()) {
            text += "\xEF\xBF\xBD";
            ++run;
        }
        bytes.remove_prefix(run);
    }
    return text;
}

} // namespace

std::string WindowsTextToUtf8(std::string_view bytes, bool cut) {
    if (bytes.starts_with(kUtf8Bom)) {
        bytes.remove_prefix(kUtf8Bom.size());
    }
    const size_t invalid = InvalidUtf8Offset(bytes);
    if (invalid == std::string_view::npos) {
        return std::string(bytes);
    }
    // Only a cut at the very end is forgiven; a bad byte earlier still makes the whole text
    // Windows-1250.
    if (cut && EndsInCutCharacter(bytes, invalid)) {
        return std::string(bytes.substr(0, invalid));
    }
    return Cp1250Text(bytes);
}

std::vector<std::string_view> TextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final line end leaves nothing behind, so "a\n" yields only "a".
    while (!text.empty()) {
        const size_t end = text.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, end));
        // CR LF is taken as one end, so "a\r\nb" gives "a" and "b", while "a\n\rb" gives "a", ""
        // and "b".
        const size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        text.remove_prefix(next);
    }
    return lines;
}

} // namespace obnovnik
