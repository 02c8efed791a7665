#pragma once

#include <string>

namespace obnovnik {

// The socket layer's own error codes; Winsock's codes (10004 and up) come from errno values.
enum SocketErrorCode : int {
    kErrTimedOut = 57000,
    kErrCanceled = 57001,
    kErrServerRequired = 57002,
    kErrWinsockVersion = 57003,
    kErrResolveHost = 57004,
    kErrServiceRequired = 57005,
    kErrProxyPortRequired = 57006,
    kErrInvalidUrl = 57007,
    kErrNotConnected = 57008,
    kErrFunctionNotFound = 57010,
    kErrWinsockNotLoaded = 57011,
    kErrWinsockNotFound = 57012,
    // A reply line that would not fit the line buffer, and a peer gone in the middle of a reply.
    kErrLineTooLong = 57013,
    kErrClosedByServer = 57014,
    // A line break inside a command would let an argument smuggle in a second command.
    kErrLineBreak = 57015,
    kErrHeaderLineTooLong = 57016,
};

constexpr int kWsaWouldBlock = 10035;
constexpr int kWsaConnReset = 10054;
constexpr int kWsaHostNotFound = 11001;
constexpr int kWsaTryAgain = 11002;
constexpr int kWsaNoRecovery = 11003;
constexpr int kWsaNoData = 11004;

// The message for an error code: the table's text, or "Error #" and the code.
std::string SocketErrorText(int code);

// The Winsock code that stands for an errno value; an errno without one is returned as it is.
int WinsockCodeFromErrno(int err);

} // namespace obnovnik
