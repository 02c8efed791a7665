/*
 * Finds, dials and hangs up dial-up connections through a RasPlatform. Dial first tries to adopt
 * an existing connection. Otherwise it dials the chosen phone-book entry and waits in the event
 * loop until DialNotification reports the line up, an error arrives, Release stops it or the
 * time-out passes. Where Has reports a needed platform function missing, listing and dialing
 * return without acting. Platform failures are raised as ERASError.
 */
#include "net/agras.h"

#include "net/netexceptions.h"
#include "net/socketwatch.h"
#include "net/timecounter.h"
#include "platform/messagebox.h"

#include <algorithm>
#include <exception>

namespace obnovnik {

namespace {

// Room the component gives each enumeration, as the Windows program did.
constexpr std::size_t kEntryCapacity = 25;
constexpr std::size_t kActiveConnectionCapacity = 15;
constexpr std::size_t kFindConnectionCapacity = 10;

// ASCII letters match regardless of case and all other bytes match exactly; strings of different
// length never match.
bool SameTextAscii(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

TagRas::TagRas(std::shared_ptr<RasPlatform> platform)
    : platform_(std::move(platform)), counter_(std::make_unique<TTimeCounter>()),
      self_(std::make_shared<TagRas*>(this)) {
    counter_->TimeOut = 120;
    RefreshEntries();
}

TagRas::~TagRas() = default;

void TagRas::setPlatform(std::shared_ptr<RasPlatform> platform) {
    platform_ = std::move(platform);
    RefreshEntries();
}

int32_t TagRas::TimeOut() const {
    return counter_->TimeOut;
}

void TagRas::setTimeOut(int32_t seconds) {
    counter_->TimeOut = seconds;
}

// Refusals are shown, not raised. An unknown name clears the service, while an empty phone book or
// a live line leaves it unchanged.
void TagRas::setService(const std::string& name) {
    if (name.empty()) {
        service_.clear();
        return;
    }
    if (Entries.empty()) {
        ShowError("TagRas component was unable to detect\rRAS on your system.");
        return;
    }
    if (LineConnected) {
        ShowError("This property can be set only before\restablishing the connection");
        return;
    }
    // Read again so that a newly added entry is accepted; if this listing fails, Entries is empty
    // and the name counts as unknown.
    RefreshEntries();
    // The phone book ignores letter case in entry names.
    const bool known = std::any_of(Entries.begin(), Entries.end(), [&](const std::string& entry) {
        return SameTextAscii(entry, name);
    });
    if (!known) {
        ShowError("Invalid service name");
        service_.clear();
        return;
    }
    // Kept as given: FindConnection compares it with entry names exactly, so its letter case
    // matters there.
    service_ = name;
}

// A platform error leaves Entries empty and its code in LastRasError; nothing is raised.
const std::vector<std::string>& TagRas::RefreshEntries() {
    Entries.clear();
    if (!Has(RasPlatform::Function::EnumEntries)) {
        return Entries;
    }
    std::vector<std::string> names;
    LastRasError = platform_->EnumEntries(kEntryCapacity, names);
    if (LastRasError == 0) {
        Entries = std::move(names);
    }
    return Entries;
}

// Gives the entry names of connections whose reported IP is non-empty; without GetProjectionInfo
// the list is empty even when connections exist.
const std::vector<std::string>& TagRas::ActiveConnections() {
    activeConnections_.clear();
    if (!Has(RasPlatform::Function::EnumConnections)) {
        return activeConnections_;
    }
    std::vector<RasConnection> connections;
    if (const uint32_t result = platform_->EnumConnections(kActiveConnectionCapacity, connections);
        result != 0) {
        RaiseRasError(result);
    }
    if (!Has(RasPlatform::Function::GetProjectionInfo)) {
        return activeConnections_;
    }
    for (const RasConnection& connection : connections) {
        std::string ip;
        if (const uint32_t result = platform_->GetProjectionIp(connection.handle, ip);
            result != 0) {
            RaiseRasError(result);
        }
        if (!ip.empty()) {
            activeConnections_.push_back(connection.entryName);
        }
    }
    return activeConnections_;
}

// Adopts a connection other than the current handle whose entry name equals service_. Failing
// that, unless ForceService is set, it adopts the first connection with a non-empty IP and stores
// it in ConnectionHandle.
bool TagRas::FindConnection() {
    if (!Has(RasPlatform::Function::EnumConnections)) {
        return false;
    }
    std::vector<RasConnection> connections;
    if (const uint32_t result = platform_->EnumConnections(kFindConnectionCapacity, connections);
        result != 0) {
        RaiseRasError(result);
    }
    for (const RasConnection& connection : connections) {
        if (connection.entryName == service_ && connection.handle != ConnectionHandle) {
            ConnectionHandle = connection.handle;
            return true;
        }
    }
    if (!ForceService && Has(RasPlatform::Function::GetProjectionInfo)) {
        for (const RasConnection& connection : connections) {
            std::string ip;
            if (const uint32_t result = platform_->GetProjectionIp(connection.handle, ip);
                result != 0) {
                RaiseRasError(result);
            }
            if (!ip.empty()) {
                ConnectionHandle = connection.handle;
                return true;
            }
        }
    }
    return false;
}

void TagRas::Dial() {
    // An adopted line, or no service at all, counts as connected; DialedHere stays false, so
    // HangUp leaves a line opened elsewhere up.
    if (FindConnection() || service_.empty()) {
        LineConnected = true;
        DialedHere = false;
        return;
    }
    if (!Has(RasPlatform::Function::GetEntryDialParams) ||
        !Has(RasPlatform::Function::SetEntryDialParams) || !Has(RasPlatform::Function::Dial)) {
        return;
    }
    // Reset before dialing because the notifier and the wait below read these fields; a stale
    // StopRequested or Expired would end the wait at once.
    DialedHere = true;
    ConnectionHandle = kNoRasConnection;
    StopRequested = false;
    LineConnected = false;
    counter_->Expired = false;

    RasDialParams params;
    params.entryName = service_;
    bool passwordSaved = false;
    if (const uint32_t result = platform_->GetEntryDialParams(params, passwordSaved); result != 0) {
        RaiseRasError(result);
    }
    if (!passwordSaved) {
        params.password = Password;
        if (const uint32_t result = platform_->SetEntryDialParams(params, RemovePassword);
            result != 0) {
            RaiseRasError(result);
        }
    }

    // The platform reports from the event loop, where no exception may pass: a failure of the
    // handler is shown as the main loop would show it, and the dial wait sees LastRasError.
    std::weak_ptr<TagRas*> self = self_;
    auto notifier = [self](uint32_t state, uint32_t error) {
        const std::shared_ptr<TagRas*> alive = self.lock();
        // Once the object is destroyed, self_ goes with it, the weak pointer expires and late
        // reports are dropped.
        if (!alive) {
            return;
        }
        try {
            (*alive)->DialNotification(state, error);
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
    };
    // DialedHere is already true, so this HangUp does drop the refused dial.
    if (const uint32_t result = platform_->Dial(params, notifier, ConnectionHandle); result != 0) {
        HangUp();
        RaiseRasError(result);
    }

    counter_->Start();
    // Events keep being handled while waiting, which is how DialNotification and Release reach
    // these fields.
    WaitInEventLoop([this] {
        return LineConnected || LastRasError != 0 || StopRequested || counter_->Expired;
    });
    counter_->Stop();

    // A platform error wins over a stop request, which wins over the time-out; only the error path
    // hangs up.
    if (LastRasError != 0) {
        const uint32_t error = LastRasError;
        HangUp();
        RaiseRasError(error);
    }
    if (StopRequested) {
        throw ECanceledError();
    }
    if (counter_->Expired) {
        throw ETimedOutError();
    }
    if (MinimizeAtConnect) {
        platform_->MinimizeDialDialog();
    }
}

// LineConnected latches once the connected state is seen. An error is kept for the dial wait, and
// it is also raised once the line is up.
void TagRas::DialNotification(uint32_t state, uint32_t error) {
    if (OnStatusChange) {
        OnStatusChange(*this, StatusText(state));
    }
    if (!LineConnected) {
        LineConnected = state == kRasStateConnected;
    }
    if (error != 0) {
        LastRasError = error;
        if (LineConnected) {
            RaiseRasError(error);
        }
    }
}

// Gives the platform's string for a known state, cut to 255 characters, or else the built-in text;
// an unlisted state gives an empty string.
std::string TagRas::StatusText(uint32_t state) {
    uint32_t id = 0;
    const char* fallback = "";
    switch (state) {
    case 0:
        id = 120;
        fallback = "Initializing...";
        break;
    case 2:
    case 3:
    case 4:
        id = 122;
        fallback = "Dialing...";
        break;
    case 5:
    case 19:
        id = 124;
        fallback = "Verifying user name and password";
        break;
    case 14:
        id = 131;
        fallback = "User name and password verified";
        break;
    case 21:
        id = 128;
        fallback = "Logging on to Network";
        break;
    case kRasStateConnected:
        id = 129;
        fallback = "Successfully connected";
        break;
    default:
        return {};
    }
    std::string text = platform_->LoadString(id);
    if (text.empty()) {
        return fallback;
    }
    text.resize(std::min<std::size_t>(text.size(), 255));
    return text;
}

// Only a line this object dialed, with a non-empty phone book, is hung up and reported. When the
// platform can hang up, the local state is cleared either way.
void TagRas::HangUp() {
    if (!Has(RasPlatform::Function::HangUp)) {
        return;
    }
    if (!Entries.empty() && DialedHere) {
        platform_->HangUp(ConnectionHandle);
        if (OnDisconnected) {
            OnDisconnected(*this);
        }
    }
    LineConnected = false;
    ConnectionHandle = kNoRasConnection;
}

// A dial wait in progress then ends with ECanceledError.
void TagRas::Release() {
    HangUp();
    StopRequested = true;
}

// Always throws. The message is the platform's text cut to 255 characters, a numbered fallback if
// that lookup fails, or empty without GetErrorString.
void TagRas::RaiseRasError(uint32_t code) {
    std::string message;
    if (Has(RasPlatform::Function::GetErrorString)) {
        std::string text;
        if (platform_->GetErrorString(code, text) != 0) {
            message = "RAS error no " + std::to_string(code);
        } else {
            message = text.substr(0, 255);
        }
    }
    throw ERASError(code, message);
}

} // namespace obnovnik
