#include "mail/msdotstuff.h"
#include "mail/mssmtp.h"

#include "platform/exception.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace obnovnik {

namespace {

// The chunk of the text between two progress reports.
constexpr size_t kTextChunk = 2047;
// Chunks read, stuffed and handed to the socket at a time, so the socket takes as much as it
// can per call.
constexpr size_t kBlockChunks = 256;

} // namespace

void TmsSMTP::SendText(std::istream& text) {
    if (fd_ < 0) {
        RaiseSocketError(kErrNotConnected);
    }
    text.clear();
    text.seekg(0, std::ios::end);
    const auto size = static_cast<int64_t>(text.tellg());
    text.seekg(0);
    TmsDotStuffer stuffer;
    std::vector<char> buffer(kTextChunk * kBlockChunks);
    std::string wire;
    wire.reserve(buffer.size() + buffer.size() / 2);
    // Where each chunk of the block ends on the wire, and how much of the text it held.
    std::vector<std::pair<size_t, size_t>> chunks;
    int64_t position = 0;
    bool last = false;
    do {
        text.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (text.bad()) {
            throw Exception("Cannot read the message text");
        }
        const auto count = static_cast<size_t>(text.gcount());
        last = count < buffer.size();
        wire.clear();
        chunks.clear();
        // Whole chunks, then at the end a short one, empty when the text fills the last chunk.
        for (size_t from = 0;; from += kTextChunk) {
            const size_t piece = std::min(kTextChunk, count - from);
            if (piece == 0 && !last) {
                break;
            }
            stuffer.Stuff({buffer.data() + from, piece}, wire);
            chunks.emplace_back(wire.size(), piece);
            if (piece < kTextChunk) {
                break;
            }
        }
        // Progress counts the bytes of the text, not the dots added for the wire, a chunk once
        // the socket has taken all of it.
        size_t reported = 0;
        const auto report = [&](size_t sent) {
            while (reported < chunks.size() && chunks[reported].first <= sent && !Interrupted()) {
                position += static_cast<int64_t>(chunks[reported].second);
                ++reported;
                if (OnProgress) {
                    OnProgress(*this, Percent(position, size), static_cast<int>(position));
                }
            }
        };
        counter_.Start();
        const bool sent = SendAll(watch_, wire.data(), wire.size(), true, report);
        counter_.Stop();
        if (sent) {
            report(wire.size());
        }
    } while (!last && !Interrupted());
    RaiseInterrupted();
    if (OnProgress) {
        OnProgress(*this, 0, 0);
    }
}

} // namespace obnovnik
