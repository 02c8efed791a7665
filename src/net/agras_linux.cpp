#include "net/agras_platform.h"

namespace obnovnik {

namespace {

// Linux has no dial-up service of this kind: the phone book is empty, no connection is
// active, and there is nothing to dial or hang up.
class LinuxRasPlatform final : public RasPlatform {
public:
    bool Has(Function function) const override {
        // Nothing can be dialed; the rest finds nothing.
        return function != Function::GetEntryDialParams &&
               function != Function::SetEntryDialParams && function != Function::Dial;
    }
    uint32_t EnumEntries(std::size_t, std::vector<std::string>& names) override {
        names.clear();
        return 0;
    }
    uint32_t EnumConnections(std::size_t, std::vector<RasConnection>& connections) override {
        connections.clear();
        return 0;
    }
    uint32_t GetProjectionIp(RasHandle, std::string& ipAddress) override {
        ipAddress.clear();
        return 0;
    }
    uint32_t GetEntryDialParams(RasDialParams&, bool& passwordSaved) override {
        passwordSaved = false;
        return 0;
    }
    uint32_t SetEntryDialParams(const RasDialParams&, bool) override { return 0; }
    uint32_t Dial(const RasDialParams&, DialNotifier, RasHandle& connection) override {
        connection = kNoRasConnection;
        return 0;
    }
    uint32_t HangUp(RasHandle) override { return 0; }
    uint32_t GetErrorString(uint32_t, std::string& text) override {
        text.clear();
        return 0;
    }
    std::string LoadString(uint32_t) override { return {}; }
    void MinimizeDialDialog() override {}
};

} // namespace

std::shared_ptr<RasPlatform> SystemRasPlatform() {
    return std::make_shared<LinuxRasPlatform>();
}

} // namespace obnovnik
