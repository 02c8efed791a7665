/*
 * Reads and removes headers in a TmsHeaders list, where one header is a line that starts with its
 * name and colon, plus every following line that begins with a blank or TAB. Names are matched as
 * case-insensitive prefixes after WithColon appends the colon. GetHeaderValue and DeleteHeader act
 * on the first match only, while GetHeaderAddresses gathers from every match. Both readers unfold
 * continuation lines with one blank and decode encoded words through DecodeHeaderText.
 */
#include "mail/msheaders.h"

#include "mail/msheadertext.h"
#include "mail/msstrings.h"

namespace obnovnik {

namespace {

// The colon keeps a prefix match from hitting a longer name: "To" becomes "To:", which does not
// match "Total: 3".
std::string WithColon(std::string_view name) {
    std::string n(name);
    if (n.empty() || n.back() != ':') {
        n += ':';
    }
    return n;
}

bool IsContinuation(std::string_view line) {
    return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

// Index of the first line that starts the header, or size() when none does.
std::size_t FindHeader(const TmsHeaders& headers, std::string_view nameWithColon) {
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (StartsWithNoCase(headers[i], nameWithColon)) {
            return i;
        }
    }
    return headers.size();
}

// Splits at commas outside double quotes and adds the trimmed, decoded pieces.
void AddAddressPieces(std::string_view text, std::vector<std::string>& list) {
    bool quoted = false;
    std::size_t start = 0;
    // The loop runs one step past the end so the last piece is flushed. A quote toggles the state,
    // so in "\"Doe, J\" <j@x>, k@y" only the second comma splits.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '"') {
            quoted = !quoted;
        }
        if (i == text.size() || (text[i] == ',' && !quoted)) {
            const std::string_view piece = TrimBlanks(text.substr(start, i - start));
            // Empty pieces, as from "a,,b" or a trailing comma, are dropped.
            if (!piece.empty()) {
                list.push_back(DecodeHeaderText(piece));
            }
            start = i + 1;
        }
    }
}

} // namespace

std::string GetHeaderValue(const TmsHeaders& headers, std::string_view name) {
    const std::string key = WithColon(name);
    std::size_t i = FindHeader(headers, key);
    if (i == headers.size()) {
        return {};
    }
    std::string value(TrimBlanks(std::string_view(headers[i]).substr(key.size())));
    for (++i; i < headers.size() && IsContinuation(headers[i]); ++i) {
        value += ' ';
        value += TrimBlanks(headers[i]);
    }
    // The key holds the colon and is compared ignoring case, so "content-type" also skips
    // decoding.
    if (EqualsNoCase(key, "Content-Type:") || EqualsNoCase(key, "X-UIDL:")) {
        return value;
    }
    return DecodeHeaderText(value);
}

void GetHeaderAddresses(const TmsHeaders& headers, std::string_view name,
                        std::vector<std::string>& list) {
    list.clear();
    const std::string key = WithColon(name);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (!StartsWithNoCase(headers[i], key)) {
            continue;
        }
        // Quotes may span a fold, so the folded lines are split as one text.
        std::string text = headers[i].substr(key.size());
        while (i + 1 < headers.size() && IsContinuation(headers[i + 1])) {
            text += ' ';
            text += TrimBlanks(headers[++i]);
        }
        AddAddressPieces(text, list);
    }
}

void DeleteHeader(TmsHeaders& headers, std::string_view name) {
    const std::size_t first = FindHeader(headers, WithColon(name));
    if (first == headers.size()) {
        return;
    }
    // last ends one past the final continuation. For {"To: a", " b", "Cc: c"} and the name "to",
    // entries 0 and 1 are erased.
    std::size_t last = first + 1;
    while (last < headers.size() && IsContinuation(headers[last])) {
        ++last;
    }
    headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(first),
                  headers.begin() + static_cast<std::ptrdiff_t>(last));
}

} // namespace obnovnik
