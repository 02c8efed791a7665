/*
 * Splits FileSpec and ExcludeSpec strings into patterns and matches bare names against them.
 */
#include "zip/zip_patterns.h"

#include "platform/filenames.h"

#include "platform/wildcard.h"

namespace obnovnik {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

std::vector<std::string> SplitPatternList(std::string_view list) {
    std::vector<std::string> out;
    // Without any quote, the whole list trimmed of outer blanks is one pattern, so "My File.txt"
    // keeps its space. An all-blank list gives no patterns.
    if (list.find('"') == std::string_view::npos) {
        const auto first = list.find_first_not_of(" \t");
        if (first != std::string_view::npos) {
            const auto last = list.find_last_not_of(" \t");
            out.emplace_back(list.substr(first, last - first + 1));
        }
        return out;
    }
    size_t i = 0;
    while (i < list.size()) {
        if (IsBlank(list[i])) {
            ++i;
        } else if (list[i] == '"') {
            const auto end = list.find('"', i + 1);
            const auto stop = end == std::string_view::npos ? list.size() : end;
            // Empty quotes give no pattern, and an unclosed quote runs to the end. For example, "a
            // b.txt" *.c gives a b.txt and *.c.
            if (stop > i + 1) {
                out.emplace_back(list.substr(i + 1, stop - i - 1));
            }
            i = stop + 1;
        } else {
            size_t stop = i;
            // An unquoted word ends at a blank or at a quote, which then opens the next pattern.
            while (stop < list.size() && !IsBlank(list[stop]) && list[stop] != '"') {
                ++stop;
            }
            out.emplace_back(list.substr(i, stop - i));
            i = stop;
        }
    }
    return out;
}

bool MatchesAny(std::string_view bareName, const std::vector<std::string>& patterns) {
    for (const auto& pattern : patterns) {
        // Folder parts of a pattern are ignored, and an empty pattern list matches nothing.
        if (MatchesWildcard(bareName, BareName(pattern))) {
            return true;
        }
    }
    return false;
}

} // namespace obnovnik
