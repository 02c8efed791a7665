#pragma once

#include <string>
#include <string_view>

namespace obnovnik {

// The first line of the log that an upgrade tool leaves in the update folder.
struct TToolLogLine {
    enum class TMarker { NoLine, Ok, Info, Napaka, Other };
    TMarker Marker = TMarker::NoLine;
    // "INFO": the line from its 6th character on; "NAPAKA": from its 8th; at most 1024
    // characters, in UTF-8.
    std::string Message;
};

// Only this much of a log is read: the first line is all that counts.
inline constexpr size_t kToolLogHeadBytes = 16 * 1024;

// The first line of a log from its first bytes; `cut` says the file went on past them.
TToolLogLine ParseToolLog(std::string_view head, bool cut);

// The log `name` in the update folder, found whatever its letter case. Throws EFileIo when it
// cannot be read.
TToolLogLine ReadToolLog(const std::string& updateFolder, const std::string& name);

} // namespace obnovnik
