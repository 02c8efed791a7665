#pragma once

#include "net/agras_platform.h"
#include "platform/exception.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace obnovnik {

class TTimeCounter;

// A result code of the dial-up service; the message is the system's text for it.
class ERASError : public Exception {
public:
    ERASError(uint32_t code, const std::string& message) : Exception(message), code_(code) {}
    uint32_t Code() const { return code_; }

private:
    uint32_t code_;
};

// Controls a dial-up connection: lists the phone book and the active connections, dials an
// entry and waits for the line, hangs up a line it dialed itself. A socket whose RAS link
// points here dials at the start of Open and lets the line go at Close.
class TagRas {
public:
    explicit TagRas(std::shared_ptr<RasPlatform> platform = SystemRasPlatform());
    ~TagRas();
    TagRas(const TagRas&) = delete;
    TagRas& operator=(const TagRas&) = delete;

    // The phone-book entry to dial; only names in Entries are accepted, a wrong one is
    // reported in a message box and never raised.
    const std::string& Service() const { return service_; }
    void setService(const std::string& name);

    // Seconds a dial may take.
    int32_t TimeOut() const;
    void setTimeOut(int32_t seconds);

    bool ForceService = true;
    bool MinimizeAtConnect = false;
    std::string Password;
    bool RemovePassword = true;

    std::function<void(TagRas& sender, const std::string& status)> OnStatusChange;
    std::function<void(TagRas& sender)> OnDisconnected;

    std::vector<std::string> Entries;
    RasHandle ConnectionHandle = kNoRasConnection;
    bool LineConnected = false;
    bool DialedHere = false;
    bool StopRequested = false;
    uint32_t LastRasError = 0;

    // Another source of the dial-up functions (a test's script); the phone book is read anew.
    void setPlatform(std::shared_ptr<RasPlatform> platform);

    const std::vector<std::string>& RefreshEntries();
    // Entry names of the active connections that have an IP address.
    const std::vector<std::string>& ActiveConnections();
    // Whether an active connection may be used instead of dialing; adopts its handle.
    bool FindConnection();
    // Returns once a line is usable; raises ERASError, ECanceledError or ETimedOutError.
    void Dial();
    // Hangs up only a line this component dialed.
    void HangUp();
    void Release();

    // The handler of the dial progress that the platform reports.
    void DialNotification(uint32_t state, uint32_t error);
    std::string StatusText(uint32_t state);

private:
    [[noreturn]] void RaiseRasError(uint32_t code);
    bool Has(RasPlatform::Function function) const { return platform_->Has(function); }

    std::shared_ptr<RasPlatform> platform_;
    std::unique_ptr<TTimeCounter> counter_;
    std::string service_;
    std::vector<std::string> activeConnections_;
    // Notifications that the platform delivers after this component is gone find it expired.
    std::shared_ptr<TagRas*> self_;
};

} // namespace obnovnik
