/*
 * Appends each statement to a log file as one flushed line. With an empty path no file is opened,
 * and Write returns at once.
 */
#include "statement_log.h"

#include <stdexcept>

namespace obnovnik::standin {

StatementLog::StatementLog(const std::string& path) {
    if (!path.empty()) {
        out_.open(path, std::ios::app);
        if (!out_) {
            throw std::runtime_error("cannot open the log file " + path);
        }
    }
}

void StatementLog::Write(const std::string& statement) {
    if (!out_.is_open()) {
        return;
    }
    // A statement of several lines stays one line: each line break becomes a blank.
    std::string line;
    line.reserve(statement.size());
    for (size_t i = 0; i < statement.size(); ++i) {
        const char c = statement[i];
        if (c == '\r' || c == '\n') {
            // A CRLF pair counts as one break, so "a\r\nb" logs as "a b", not "a  b".
            if (c == '\r' && i + 1 < statement.size() && statement[i + 1] == '\n') {
                ++i;
            }
            line += ' ';
        } else {
            line += c;
        }
    }
    // Only the write is locked, so concurrent sessions never interleave within a line.
    std::lock_guard lock(mutex_);
    out_ << line << '\n' << std::flush;
}

} // namespace obnovnik::standin
