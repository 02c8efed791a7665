/*
 * Moves data over the connected descriptor: command lines, one- and multi-line replies, and whole
 * streams in both directions. Every transfer rests on SendAll and ReceiveSome, which retry on
 * EINTR, wait in the socket watch on EAGAIN and stop when Cancel or the time-out makes Interrupted
 * true; the public methods then turn that stop into an exception through RaiseInterrupted or
 * RaiseWaitEnd. Each wait runs inside a TCountingScope of counter_, and the line and progress
 * handlers hear the data as it moves.
 */
#include "net/agsocket.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <istream>
#include <ostream>
#include <vector>

namespace obnovnik {

namespace {

constexpr size_t kReceiveChunk = 8192;
// The send buffer holds one more byte than a chunk; a chunk read shorter than this marks the end
// of a stream.
constexpr size_t kSendChunk = 2047;

} // namespace

bool TagSocket::SendAll(SocketWatch& watch, const char* data, size_t size, bool restartOnProgress,
                        const std::function<void(size_t sent)>& onSent) {
    size_t sent = 0;
    while (sent < size && !Interrupted()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a signal.
        const ssize_t n = ::send(watch.Fd(), data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            // With restartOnProgress, counter_.Start is called again after every part the socket
            // takes.
            if (restartOnProgress) {
                counter_.Start();
            }
            if (onSent) {
                onSent(sent);
            }
            PumpEvents();
        } else if (errno == EAGAIN) {
            watch.WaitWritable([this] { return Interrupted(); });
        } else if (errno != EINTR) {
            // Cancel closes the descriptor, so the send error that follows is taken as the
            // interruption and not raised.
            if (canceled_) {
                return false;
            }
            RaiseErrno(errno);
        }
    }
    // False when the loop stopped on Interrupted before everything went out.
    return sent == size;
}

ssize_t TagSocket::ReceiveSome(SocketWatch& watch, char* data, size_t size) {
    // Returns as soon as recv gives data or 0; only EAGAIN waits, and EINTR tries again at once.
    while (!Interrupted()) {
        const ssize_t n = ::recv(watch.Fd(), data, size, 0);
        if (n >= 0) {
            return n;
        }
        if (errno == EAGAIN) {
            watch.WaitReadable([this] { return Interrupted(); });
        } else if (errno != EINTR) {
            if (canceled_) {
                break;
            }
            RaiseErrno(errno);
        }
    }
    return -1;
}

// Cancel first, then the time-out, then a socket error flagged by a callback; returns when none is
// set.
void TagSocket::RaiseWaitEnd() {
    if (canceled_) {
        RaiseCanceled();
    }
    if (counter_.Expired) {
        RaiseTimedOut();
    }
    if (errorFlag_) {
        RaiseSocketError(errorCode_);
    }
}

void TagSocket::AwaitReadable() {
    if (fd_ < 0) {
        RaiseSocketError(kErrNotConnected);
    }
    {
        TCountingScope counting(counter_);
        // errorFlag_ also ends this wait, so a failure flagged elsewhere is raised instead of
        // waiting out the time-out.
        watch_.WaitReadable([this] { return Interrupted() || errorFlag_; });
    }
    RaiseWaitEnd();
}

void TagSocket::SendLine(const std::string& line) {
    if (fd_ < 0) {
        RaiseSocketError(kErrNotConnected);
    }
    // Rejecting CR and LF anywhere in the argument keeps one call to one protocol line.
    if (line.find_first_of("\r\n") != std::string::npos) {
        RaiseSocketError(kErrLineBreak);
    }
    const std::string text = line + "\r\n";
    {
        TCountingScope counting(counter_);
        SendAll(watch_, text.data(), text.size(), false);
    }
    // A send stopped early by an interruption is raised here, before OnLineSent, which thus hears
    // only lines fully sent.
    RaiseInterrupted();
    if (OnLineSent) {
        OnLineSent(*this, line);
    }
}

int TagSocket::ReadLine(std::string& line) {
    return ReadLine(line, kReplyLine);
}

int TagSocket::ReadLine(std::string& line, TLineLimit limit) {
    // A cancel, time-out or error found while waiting for data is raised before line is cleared.
    AwaitReadable();
    line.clear();
    int code = -1;
    try {
        std::string buffer;
        bool complete = false;
        {
            TCountingScope counting(counter_);
            // One byte per receive: what follows the line end stays for the next reader.
            while (!complete && !Interrupted()) {
                char c = 0;
                const ssize_t n = ReceiveSome(watch_, &c, 1);
                if (n < 0) {
                    break;
                }
                if (n == 0) {
                    WaitFlags.closedByPeer = true;
                    RaiseFatal(kErrClosedByServer);
                }
                buffer += c;
                if (c == '\n') {
                    complete = true;
                } else if (buffer.size() >= limit.bytes) {
                    RaiseFatal(limit.tooLongCode);
                }
            }
        }
        if (complete) {
            // Everything from the first NUL on is dropped; without one, find gives npos and the
            // size stays.
            buffer.resize(std::min(buffer.size(), buffer.find('\0')));
            // Strips trailing CR and LF, so "250 OK\r\n" becomes "250 OK" and a bare LF end works
            // too.
            while (!buffer.empty() && (buffer.back() == '\r' || buffer.back() == '\n')) {
                buffer.pop_back();
            }
            line = buffer;
            code = ParseReplyCode(line);
        }
        RaiseInterrupted();
    } catch (...) {
        if (OnLineReceived) {
            OnLineReceived(*this, line);
        }
        throw;
    }
    if (OnLineReceived) {
        OnLineReceived(*this, line);
    }
    return code;
}

int TagSocket::ReadReply() {
    const int code = ReadLine(lastReply_);
    // A first line such as "250-Begin" starts a multi-line reply that ends at a line with the same
    // code and a space, such as "250 End"; lastReply_ is left holding that last line. Codes 0 and
    // -1 are never followed.
    if (code > 0 && lastReply_.find('-') == 3) {
        while (!WaitFlags.closedByPeer) {
            if (ReadLine(lastReply_) == code && lastReply_.find(' ') == 3) {
                break;
            }
        }
    }
    return code;
}

void TagSocket::SendStream(std::istream& stream) {
    if (fd_ < 0) {
        RaiseSocketError(kErrNotConnected);
    }
    stream.clear();
    // The size comes from seeking to the end; clear() first drops an earlier end-of-file or
    // failure state so the seeks can work.
    stream.seekg(0, std::ios::end);
    const int64_t size = static_cast<int64_t>(stream.tellg());
    stream.seekg(0);
    int64_t position = 0;
    char buffer[kSendChunk + 1];
    bool last = false;
    do {
        stream.read(buffer, kSendChunk);
        const auto count = static_cast<size_t>(stream.gcount());
        // A short read ends the loop, so a stream whose size is a multiple of the chunk sends a
        // final empty chunk. For 5000 bytes the chunks are 2047, 2047 and 906, reported as 41, 82
        // and 100 percent.
        last = count < kSendChunk;
        {
            TCountingScope counting(counter_);
            SendAll(watch_, buffer, count, true);
        }
        position += static_cast<int64_t>(count);
        if (OnProgress) {
            OnProgress(*this, Percent(position, size), static_cast<int>(position));
        }
    } while (!last && !Interrupted());
    RaiseInterrupted();
    if (OnProgress) {
        // A 0, 0 report after the stream marks the end of the transfer's progress.
        OnProgress(*this, 0, 0);
    }
}

void TagSocket::ReceiveToStream(std::ostream& stream, int32_t expected) {
    if (OnProgress) {
        OnProgress(*this, 0, 0);
    }
    // Nothing expected: the transfer counts as done without waiting for data.
    if (expected == 0) {
        if (OnClosed) {
            OnClosed(*this);
        }
        return;
    }
    AwaitReadable();
    std::vector<char> buffer(kReceiveChunk + 1);
    int64_t received = 0;
    bool done = false;
    TCountingScope counting(counter_);
    while (!done && !Interrupted()) {
        size_t chunk = kReceiveChunk;
        if (expected > 0) {
            // A known size never asks for more than is still missing, so bytes past it stay on the
            // socket.
            chunk = static_cast<size_t>(std::min<int64_t>(expected - received, kReceiveChunk));
        }
        const ssize_t n = ReceiveSome(watch_, buffer.data(), chunk);
        if (n < 0) {
            break;
        }
        if (n > 0) {
            received += n;
            stream.write(buffer.data(), n);
            if (!stream) {
                throw Exception("Cannot store the received data");
            }
            if (OnProgress) {
                const int perc =
                    expected <= 0 ? -1 : Percent(static_cast<int64_t>(stream.tellp()), expected);
                OnProgress(*this, perc, static_cast<int>(received));
            }
            counter_.Start();
            PumpEvents();
        } else {
            // The peer closing ends the transfer normally, even before a known size is reached.
            WaitFlags.closedByPeer = true;
            done = true;
        }
        // With expected -1 this never holds, as received is never negative.
        if (received == expected) {
            done = true;
        }
    }
    counter_.Stop();
    // Only a finished transfer calls OnClosed; otherwise a cancel is raised, and any other end of
    // the loop counts as a time-out.
    if (done) {
        if (OnClosed) {
            OnClosed(*this);
        }
        return;
    }
    if (canceled_) {
        RaiseCanceled();
    }
    RaiseTimedOut();
}

} // namespace obnovnik
