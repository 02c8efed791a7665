#pragma once

#include "net/netevents.h"
#include "net/netexceptions.h"
#include "net/socketwatch.h"
#include "net/timecounter.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

class QObject;

namespace obnovnik {

class TagRas;

// One TCP client connection with a line-oriented toolkit for protocol clients. Every wait
// sleeps in the Qt event loop until its event, Cancel, the time-out or an error.
class TagSocket {
public:
    using TNotifyEvent = std::function<void(TagSocket& Sender)>;

    TagSocket();
    virtual ~TagSocket();
    TagSocket(const TagSocket&) = delete;
    TagSocket& operator=(const TagSocket&) = delete;

    // POSIX sockets need no library; the flag is kept for the owners that set it.
    bool WinsockLoaded() const;
    void setWinsockLoaded(bool loaded);

    int TimeOut() const { return counter_.TimeOut; }
    void setTimeOut(int seconds) { counter_.TimeOut = seconds; }

    TagRas* RAS = nullptr;
    // A host name or dotted IPv4 address, optionally ":" and a decimal port.
    std::string Server;
    uint16_t DefaultPort = 0;
    std::string ServiceName;

    TNotifyEvent OnOpen;
    TNotifyEvent OnConnected;
    TNotifyEvent OnClosing;
    TNotifyEvent OnClosed;
    TNotifyEvent OnCancel;
    TmsProgressEvent OnProgress;
    TmsErrorEvent OnError;
    TmsLineTransmitEvent OnLineSent;
    TmsLineTransmitEvent OnLineReceived;

    virtual void ResetState();
    // The first three characters as a decimal number, -1 when they are not one.
    virtual int ParseReplyCode(const std::string& line) const;
    // Prepares a connection: dial-up, look-ups, socket. Does not connect.
    virtual void Open();
    virtual void Close();
    virtual void Cancel();

    void ConnectSocket();
    void SendLine(const std::string& line);
    // One line without its line end; the reply code, or -1 when it has none.
    int ReadLine(std::string& line);
    // One reply, multi-line replies followed; the code of its first line.
    int ReadReply();
    void SendStream(std::istream& stream);
    // Appends to the stream until `expected` bytes came, or the peer closes when it is -1.
    void ReceiveToStream(std::ostream& stream, int32_t expected);

    bool Connected() const { return fd_ >= 0; }

    void RaiseSocketError(int code);
    [[noreturn]] void RaiseTimedOut();
    [[noreturn]] void RaiseCanceled();
    void CheckServer();
    std::string ServerHost() const;
    uint16_t ServerPort() const;

    const std::string& LastReply() const { return lastReply_; }
    const std::string& LocalHostName() const { return localHostName_; }
    // Network byte order, as inet_addr gives it.
    uint32_t RemoteAddress() const { return remoteAddress_; }
    const std::string& RemoteAddressText() const { return remoteAddressText_; }
    uint16_t ResolvedPort() const { return resolvedPort_; }

protected:
    // The longest line a reader takes, its line end included, and the error for a longer one:
    // a longer line is an error, never two lines.
    struct TLineLimit {
        size_t bytes;
        int tooLongCode;
    };
    static constexpr TLineLimit kReplyLine{1024, kErrLineTooLong};

    struct TWaitFlags {
        bool hostLookupDone = false;
        bool serviceLookupDone = false;
        bool connected = false;
        bool readable = false;
        bool writable = false;
        bool closedByPeer = false;
    };

    // ReadLine for a protocol whose lines may be longer than a reply line.
    int ReadLine(std::string& line, TLineLimit limit);
    // What ends every wait besides its own event.
    bool Interrupted() const { return canceled_ || counter_.Expired; }
    // Raises the time-out or the cancel that ended a wait, in that order.
    void RaiseInterrupted();
    // Raises the error code that errno stands for.
    [[noreturn]] void RaiseErrno(int err);
    // Raises one of the layer's own codes that always ends the exchange.
    [[noreturn]] void RaiseFatal(int code);
    // Raises the cancel, the time-out or the socket error that ended a wait, in that order.
    void RaiseWaitEnd();
    // Waits for the first data on the connection, raising what ended the wait instead.
    void AwaitReadable();
    // Sends all of `data` on `fd`, waiting while the socket is full; false when interrupted.
    // `onSent`, when given, hears the count sent so far after each part the socket took.
    bool SendAll(SocketWatch& watch, const char* data, size_t size, bool restartOnProgress,
                 const std::function<void(size_t sent)>& onSent = {});
    // Receives at most `size` bytes, waiting while there are none: their count, 0 when the
    // peer has closed, -1 when canceled or timed out. Other errors are raised.
    ssize_t ReceiveSome(SocketWatch& watch, char* data, size_t size);
    // Reports a percentage of `done` out of `total`, rounded half to even.
    static int Percent(int64_t done, int64_t total);

    TTimeCounter counter_;
    SocketWatch watch_;
    int fd_ = -1;
    bool canceled_ = false;
    bool errorFlag_ = false;
    int errorCode_ = 0;
    TWaitFlags WaitFlags;
    std::string lastReply_;

private:
    void ReadLocalHostName();
    void ResolveHost();
    void ResolvePort();
    void CreateSocket();
    void CancelLookup();

    std::unique_ptr<QObject> lookupContext_;
    int pendingLookup_ = -1;
    uint32_t lookupAddress_ = 0;
    int startupCount_ = 0;
    std::string localHostName_;
    uint32_t remoteAddress_ = 0;
    std::string remoteAddressText_;
    uint16_t resolvedPort_ = 0;
};

} // namespace obnovnik
