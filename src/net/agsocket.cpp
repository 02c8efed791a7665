/*
 * Prepares a TCP client connection and reports its failures. Open dials the RAS link when one is
 * set, checks Server, then takes the host from Server (a dotted address directly, a name through
 * an asynchronous Qt look-up waited for in the event loop) and the port from Server, ServiceName
 * or DefaultPort, and finally makes a fresh non-blocking descriptor; ConnectSocket connects it
 * later. Cancel, the time-out counter_ and the error flags are shared with the waits in the I/O
 * file, and every failure passes through one of the Raise methods, which call OnError before
 * throwing.
 */
#include "net/agsocket.h"

#include "net/agras.h"

#include <QHostInfo>
#include <QObject>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace obnovnik {

namespace {

// One flag for the whole process, shared by every socket: each constructor clears it for all of
// them.
bool winsockLoaded = false;

// Formats an address given in network byte order as dotted text; INADDR_NONE gives
// 255.255.255.255.
std::string DottedText(uint32_t networkOrder) {
    in_addr address{};
    address.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Not found becomes kWsaHostNotFound; every other Qt failure becomes kWsaTryAgain.
int LookupErrorCode(QHostInfo::HostInfoError error) {
    switch (error) {
    case QHostInfo::NoError:
        return 0;
    case QHostInfo::HostNotFound:
        return kWsaHostNotFound;
    default:
        return kWsaTryAgain;
    }
}

} // namespace

TagSocket::TagSocket() {
    setWinsockLoaded(false);
}

TagSocket::~TagSocket() {
    // Aborting the look-up first keeps its callback, which captures this, from reaching a
    // destroyed socket.
    CancelLookup();
    if (fd_ >= 0) {
        watch_.Detach();
        ::close(fd_);
    }
}

bool TagSocket::WinsockLoaded() const {
    return winsockLoaded;
}

void TagSocket::setWinsockLoaded(bool loaded) {
    winsockLoaded = loaded;
}

void TagSocket::ResetState() {
    canceled_ = false;
    counter_.Expired = false;
    CancelLookup();
    errorFlag_ = false;
    errorCode_ = 0;
    WaitFlags = {};
}

// Works on at most three characters, so "220 Ready" gives 220, "22" gives 22, and "2x0" or "" give
// -1.
int TagSocket::ParseReplyCode(const std::string& line) const {
    const std::string head = line.substr(0, 3);
    if (head.empty()) {
        return -1;
    }
    int code = 0;
    for (const char c : head) {
        if (c < '0' || c > '9') {
            return -1;
        }
        code = code * 10 + (c - '0');
    }
    return code;
}

// Order: dial-up line first, then OnOpen, the server check, name and address look-ups and a fresh
// descriptor; connecting is left to ConnectSocket.
void TagSocket::Open() {
    if (RAS != nullptr) {
        RAS->Dial();
    }
    if (OnOpen) {
        OnOpen(*this);
    }
    CheckServer();
    ++startupCount_;
    ReadLocalHostName();
    ResolveHost();
    ResolvePort();
    CreateSocket();
}

void TagSocket::CheckServer() {
    if (Server.empty()) {
        RaiseSocketError(kErrServerRequired);
    }
}

std::string TagSocket::ServerHost() const {
    // Without a colon, find gives npos and the whole Server is the host.
    return Server.substr(0, Server.find(':'));
}

uint16_t TagSocket::ServerPort() const {
    const auto colon = Server.find(':');
    if (colon == std::string::npos) {
        return 0;
    }
    const std::string digits = Server.substr(colon + 1);
    // At most five digits keeps the sum far from overflow; "host:21" gives 21, while "host:",
    // "host:x1" and "host:70000" give 0, which ResolvePort reads as no port.
    if (digits.empty() || digits.size() > 5) {
        return 0;
    }
    unsigned port = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    return port > 65535 ? 0 : static_cast<uint16_t>(port);
}

void TagSocket::ReadLocalHostName() {
    char name[512] = {};
    // Passing one byte less than the zeroed buffer keeps the name terminated even when it is cut
    // off.
    if (::gethostname(name, sizeof name - 1) == 0) {
        localHostName_ = name;
    } else {
        localHostName_ = ServerHost();
    }
}

void TagSocket::ResolveHost() {
    const std::string host = ServerHost();
    // A dotted address needs no look-up; anything inet_addr rejects goes to the asynchronous
    // resolver.
    const in_addr_t direct = ::inet_addr(host.c_str());
    if (direct != INADDR_NONE) {
        remoteAddress_ = direct;
        remoteAddressText_ = DottedText(direct);
        return;
    }
    // INADDR_NONE stays when the callback never stores an address, so the check at the end raises
    // kErrResolveHost.
    lookupAddress_ = INADDR_NONE;
    // The context object ties the callback to this socket; CancelLookup drops it to discard a late
    // result.
    lookupContext_ = std::make_unique<QObject>();
    pendingLookup_ = QHostInfo::lookupHost(
        QString::fromStdString(host), lookupContext_.get(), [this](const QHostInfo& info) {
            WaitFlags.hostLookupDone = true;
            errorCode_ = LookupErrorCode(info.error());
            if (errorCode_ == 0) {
                // A successful look-up without any IPv4 address still fails, with kWsaNoData; the
                // first IPv4 address wins.
                errorCode_ = kWsaNoData;
                for (const auto& address : info.addresses()) {
                    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                        lookupAddress_ = htonl(address.toIPv4Address());
                        errorCode_ = 0;
                        break;
                    }
                }
            }
            errorFlag_ = errorCode_ != 0;
        });
    {
        TCountingScope counting(counter_);
        WaitInEventLoop([this] { return WaitFlags.hostLookupDone || errorFlag_ || Interrupted(); });
    }
    pendingLookup_ = -1;
    lookupContext_.reset();
    // A look-up error is raised ahead of a time-out or cancel that ended the wait together with
    // it.
    if (errorFlag_) {
        RaiseSocketError(errorCode_);
    }
    if (counter_.Expired) {
        RaiseTimedOut();
    }
    if (canceled_) {
        RaiseCanceled();
    }
    remoteAddressText_ = DottedText(lookupAddress_);
    remoteAddress_ = ::inet_addr(remoteAddressText_.c_str());
    if (remoteAddress_ == INADDR_NONE) {
        RaiseSocketError(kErrResolveHost);
    }
}

void TagSocket::ResolvePort() {
    // A port written in Server wins over ServiceName and DefaultPort.
    if (ServerPort() != 0) {
        resolvedPort_ = ServerPort();
        return;
    }
    if (ServiceName.empty()) {
        RaiseSocketError(kErrServiceRequired);
    }
    if (canceled_) {
        RaiseCanceled();
    }
    // The services database is a local file: the look-up never waits on the network.
    servent entry{};
    servent* result = nullptr;
    char buffer[1024];
    WaitFlags.serviceLookupDone = true;
    if (::getservbyname_r(ServiceName.c_str(), "tcp", &entry, buffer, sizeof buffer, &result) ==
            0 &&
        result != nullptr) {
        // s_port is in network byte order; DefaultPort is used when the services database has no
        // tcp entry for the name.
        resolvedPort_ = ntohs(static_cast<uint16_t>(result->s_port));
    } else {
        resolvedPort_ = DefaultPort;
    }
}

void TagSocket::CreateSocket() {
    if (fd_ >= 0) {
        // Open on an open socket: the old descriptor would otherwise leak.
        watch_.Detach();
        ::close(fd_);
        fd_ = -1;
    }
    // Non-blocking, so ConnectSocket can wait in the event loop instead of inside connect.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        RaiseErrno(errno);
    }
    fd_ = fd;
    watch_.Attach(fd_);
}

void TagSocket::ConnectSocket() {
    if (canceled_) {
        RaiseCanceled();
    }
    if (fd_ < 0) {
        RaiseSocketError(kErrNotConnected);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(resolvedPort_);
    address.sin_addr.s_addr = remoteAddress_;
    {
        TCountingScope counting(counter_);
        // An immediate success is possible; EINPROGRESS and EINTR both leave the connect running,
        // and the loop below finishes it.
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            WaitFlags.connected = true;
        } else if (errno != EINPROGRESS && errno != EINTR) {
            RaiseFatal(WinsockCodeFromErrno(errno));
        }
        while (!WaitFlags.connected && !Interrupted()) {
            // False means the wait ended without the socket becoming writable; the checks after
            // the scope then raise the cancel or the time-out.
            if (!watch_.WaitWritable([this] { return Interrupted(); })) {
                break;
            }
            // Writable means the connect has finished; SO_ERROR tells success from refusal.
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                error = errno;
            }
            // A refused connect closes the socket, as a time-out would: Logout then has
            // nothing to do.
            if (error != 0) {
                RaiseFatal(WinsockCodeFromErrno(error));
            }
            WaitFlags.connected = true;
        }
    }
    // A cancel is reported ahead of the time-out when both are set.
    if (canceled_) {
        RaiseCanceled();
    }
    if (!WaitFlags.connected) {
        RaiseTimedOut();
    }
    if (OnConnected) {
        OnConnected(*this);
    }
}

void TagSocket::Close() {
    // The closing handlers run only when a descriptor was open, but the dial-up line is released
    // on every Close.
    if (fd_ >= 0) {
        if (OnClosing) {
            OnClosing(*this);
        }
        watch_.Detach();
        ::close(fd_);
        fd_ = -1;
        if (OnClosed) {
            OnClosed(*this);
        }
    }
    if (RAS != nullptr) {
        RAS->Release();
    }
}

void TagSocket::Cancel() {
    // Set before the handler and Close so that every running wait sees it and ends.
    canceled_ = true;
    if (OnCancel) {
        OnCancel(*this);
    }
    CancelLookup();
    Close();
}

void TagSocket::CancelLookup() {
    if (pendingLookup_ != -1) {
        QHostInfo::abortHostLookup(pendingLookup_);
        pendingLookup_ = -1;
    }
    // Dropping the context object also drops a result that is already on its way.
    lookupContext_.reset();
}

void TagSocket::RaiseSocketError(int code) {
    // Code 0 is not an error and returns without raising.
    if (code == 0) {
        return;
    }
    counter_.Stop();
    std::string message = SocketErrorText(code);
    if (OnError) {
        OnError(*this, message);
    }
    // A reset connection is closed before raising; other codes leave the socket open.
    if (code == kWsaConnReset) {
        Close();
    }
    throw ESocketError(message, code);
}

void TagSocket::RaiseErrno(int err) {
    const int code = WinsockCodeFromErrno(err);
    RaiseSocketError(code);
    // Reached only when the code is 0, which RaiseSocketError does not raise.
    throw ESocketError(SocketErrorText(code), code);
}

void TagSocket::RaiseFatal(int code) {
    counter_.Stop();
    std::string message = SocketErrorText(code);
    if (OnError) {
        OnError(*this, message);
    }
    Close();
    throw ESocketError(message, code);
}

void TagSocket::RaiseTimedOut() {
    counter_.Stop();
    std::string message = SocketErrorText(kErrTimedOut);
    if (OnError) {
        OnError(*this, message);
    }
    CancelLookup();
    // Unlike a cancel, a time-out closes the socket itself.
    Close();
    throw ETimedOutError();
}

void TagSocket::RaiseCanceled() {
    counter_.Stop();
    std::string message = SocketErrorText(kErrCanceled);
    if (OnError) {
        OnError(*this, message);
    }
    // Does not close: Cancel has already done that.
    throw ECanceledError();
}

void TagSocket::RaiseInterrupted() {
    // Checks the time-out ahead of the cancel; RaiseWaitEnd uses the other order.
    if (counter_.Expired) {
        RaiseTimedOut();
    }
    if (canceled_) {
        RaiseCanceled();
    }
}

int TagSocket::Percent(int64_t done, int64_t total) {
    // No total, as with an empty stream, counts as complete.
    if (total <= 0) {
        return 100;
    }
    // Under the default rounding mode lrint rounds to nearest: 1 of 8 gives 12, 3 of 8 gives 38.
    return static_cast<int>(
        std::lrint(static_cast<double>(done) * 100.0 / static_cast<double>(total)));
}

} // namespace obnovnik
