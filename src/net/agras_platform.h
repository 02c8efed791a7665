#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace obnovnik {

// A connection handle of the dial-up service; -1 stands for none.
using RasHandle = std::intptr_t;
constexpr RasHandle kNoRasConnection = -1;

// Result codes of the dial-up service that the component itself relies on.
constexpr uint32_t kRasBufferTooSmall = 603;

// Dial states (the connection-state values of the dial-up service).
constexpr uint32_t kRasStateConnected = 8192;

struct RasConnection {
    RasHandle handle = kNoRasConnection;
    std::string entryName;
};

struct RasDialParams {
    std::string entryName;
    std::string phoneNumber;
    std::string callbackNumber;
    std::string userName;
    std::string password;
    std::string domain;
};

// The platform's dial-up functions, one method for each function the component uses. A
// function the platform lacks (Has() false) must not be called: the component then does
// what it does without the dial-up library.
class RasPlatform {
public:
    enum class Function {
        EnumEntries,
        EnumConnections,
        GetProjectionInfo,
        GetEntryDialParams,
        SetEntryDialParams,
        Dial,
        HangUp,
        GetErrorString,
    };

    // Progress of a dial: the dial state and a result code (0 while all is well). Called from
    // the event loop, never from inside Dial itself.
    using DialNotifier = std::function<void(uint32_t state, uint32_t error)>;

    virtual ~RasPlatform() = default;

    virtual bool Has(Function function) const = 0;

    // The default phone book's entry names; more than `capacity` entries fail with
    // kRasBufferTooSmall.
    virtual uint32_t EnumEntries(std::size_t capacity, std::vector<std::string>& names) = 0;
    // The active connections, at most `capacity` (more fail with kRasBufferTooSmall).
    virtual uint32_t EnumConnections(std::size_t capacity,
                                     std::vector<RasConnection>& connections) = 0;
    // The IP address text of the connection's IP projection; empty when it has none.
    virtual uint32_t GetProjectionIp(RasHandle connection, std::string& ipAddress) = 0;
    // The entry's dial parameters (params.entryName names the entry) and whether a password
    // is saved with it.
    virtual uint32_t GetEntryDialParams(RasDialParams& params, bool& passwordSaved) = 0;
    virtual uint32_t SetEntryDialParams(const RasDialParams& params, bool removePassword) = 0;
    // Starts an asynchronous dial; progress arrives through `notifier` until the dial ends.
    virtual uint32_t Dial(const RasDialParams& params, DialNotifier notifier,
                          RasHandle& connection) = 0;
    virtual uint32_t HangUp(RasHandle connection) = 0;
    // The system's text of a result code.
    virtual uint32_t GetErrorString(uint32_t code, std::string& text) = 0;

    // A string of the dial-up library's string table, empty when it holds none.
    virtual std::string LoadString(uint32_t id) = 0;
    // Brings the system's dial dialog out of the way after a connect, where there is one.
    virtual void MinimizeDialDialog() = 0;
};

// The dial-up functions of this system.
std::shared_ptr<RasPlatform> SystemRasPlatform();

} // namespace obnovnik
