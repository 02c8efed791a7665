/*
 * Reads the first line of an upgrade tool's log and sorts it into OK, INFO, NAPAKA or anything
 * else. ReadToolLog reads at most kToolLogHeadBytes plus one byte and hands the head to
 * ParseToolLog. ParseToolLog drops a UTF-8 byte-order mark, takes the text up to the first CR or
 * LF, converts it to UTF-8, and keeps at most 1024 characters of message for INFO and NAPAKA.
 */
#include "app/tool_log.h"

#include "db/characters.h"
#include "platform/existing_name.h"
#include "platform/file_rewrite.h"
#include "platform/windows_text.h"

namespace obnovnik {

namespace {

constexpr size_t kMaxMessageCharacters = 1024;

std::string MessageFrom(std::string_view line, size_t skippedCharacters) {
    // Skips whole characters, not bytes: for "INFO x" skipping 5 leaves "x", even when the prefix
    // holds multibyte characters.
    line.remove_prefix(CutToCharacters(line, skippedCharacters).size());
    return CutToCharacters(line, kMaxMessageCharacters);
}

} // namespace

TToolLogLine ParseToolLog(std::string_view head, bool cut) {
    if (head.starts_with("\xEF\xBB\xBF")) {
        head.remove_prefix(3);
    }
    if (head.empty()) {
        // An empty file, or one holding only the byte-order mark, reports NoLine.
        return {};
    }
    const size_t end = head.find_first_of("\r\n");
    // The cut flag is passed on only when no line end was found, because only then may the line
    // run past the bytes read.
    const std::string line = WindowsTextToUtf8(head.substr(0, end), cut && end == head.npos);
    if (line.starts_with("OK")) {
        return {TToolLogLine::TMarker::Ok, {}};
    }
    if (line.starts_with("INFO")) {
        return {TToolLogLine::TMarker::Info, MessageFrom(line, 5)};
    }
    if (line.starts_with("NAPAKA")) {
        return {TToolLogLine::TMarker::Napaka, MessageFrom(line, 7)};
    }
    return {TToolLogLine::TMarker::Other, {}};
}

TToolLogLine ReadToolLog(const std::string& updateFolder, const std::string& name) {
    // One byte more than is parsed tells a file that goes on from one that ends there.
    const std::string head = ReadFileHead(ExistingName(updateFolder, name), kToolLogHeadBytes + 1);
    // With a limit of 16384, a head of 16385 bytes shows the file goes on; the extra byte is
    // dropped before parsing.
    const bool cut = head.size() > kToolLogHeadBytes;
    return ParseToolLog(std::string_view(head).substr(0, kToolLogHeadBytes), cut);
}

} // namespace obnovnik
