#include "mail/msdotstuff.h"
#include "mail/mssmtp.h"

#include "platform/exception.h"

#include <cstdint>
#include <string>

namespace obnovnik {

namespace {

// The chunk of the text between two progress reports.
constexpr size_t kTextChunk = 2047;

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
    char buffer[kTextChunk];
    std::string wire;
    wire.reserve(2 * kTextChunk);
    int64_t position = 0;
    bool last = false;
    do {
        text.read(buffer, kTextChunk);
        if (text.bad()) {
            throw Exception("Cannot read the message text");
        }
        const auto count = static_cast<size_t>(text.gcount());
        last = count < kTextChunk;
        wire.clear();
        stuffer.Stuff({buffer, count}, wire);
        counter_.Start();
        SendAll(watch_, wire.data(), wire.size(), true);
        counter_.Stop();
        // Progress counts the bytes of the text, not the dots added for the wire.
        position += static_cast<int64_t>(count);
        if (OnProgress) {
            OnProgress(*this, Percent(position, size), static_cast<int>(position));
        }
    } while (!last && !Interrupted());
    RaiseInterrupted();
    if (OnProgress) {
        OnProgress(*this, 0, 0);
    }
}

} // namespace obnovnik
