#pragma once

#include "net/agsocket_errors.h"
#include "platform/exception.h"

#include <string>

namespace obnovnik {

// The socket library is missing or lacks a function (kept for callers; POSIX sockets never are).
class EWinsockDLLError : public Exception {
public:
    using Exception::Exception;
};

// A Winsock error code or a misuse of a socket component; the text may have been rewritten by
// the component's OnError handler, the code stays.
class ESocketError : public Exception {
public:
    ESocketError(const std::string& message, int code) : Exception(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// A reply the protocol client did not expect; the message is the server's reply line.
class EServerError : public Exception {
public:
    using Exception::Exception;
};

class ETimedOutError : public Exception {
public:
    ETimedOutError() : Exception(SocketErrorText(kErrTimedOut)) {}
};

class ECanceledError : public Exception {
public:
    ECanceledError() : Exception(SocketErrorText(kErrCanceled)) {}
};

} // namespace obnovnik
