/*
 * Stands in for the dial-up platform in tests: public fields script what each call returns and
 * record what the component under test passed in. Dial stores the notifier and queues the scripted
 * state notifications on the Qt event loop. They therefore reach the component only after Dial
 * returns, and only while a loop runs, for example inside WaitUntil. Tests set the script fields
 * before use and inspect the record fields afterwards.
 */
#pragma once

#include "net/agras_platform.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace obnovnik {

// Dial-up functions played from a script; it records what the component asked of them.
class FakeRasPlatform : public RasPlatform {
public:
    // A scripted active connection: EnumConnections lists its handle and entry name, and
    // GetProjectionIp reports its ip.
    struct Connection {
        RasHandle handle;
        std::string entryName;
        std::string ip;
    };

    // Script.
    std::set<Function> missing;
    std::vector<std::string> entries;
    std::vector<Connection> connections;
    // A nonzero value is returned as is, before any capacity check, and then nothing is listed.
    uint32_t enumConnectionsResult = 0;
    uint32_t projectionResult = 0;
    uint32_t getParamsResult = 0;
    uint32_t setParamsResult = 0;
    uint32_t dialResult = 0;
    uint32_t errorStringResult = 0;
    bool passwordSaved = false;
    // The handle given to the caller by every Dial, even when dialResult reports failure.
    RasHandle dialHandle = 77;
    std::map<uint32_t, std::string> errorTexts;
    std::map<uint32_t, std::string> strings;
    // Notifications (state, error) delivered from the event loop after Dial, in order.
    std::vector<std::pair<uint32_t, uint32_t>> dialScript;

    // Record.
    std::vector<std::size_t> enumCapacities;
    std::vector<RasHandle> hangUps;
    std::vector<std::pair<RasDialParams, bool>> setParams;
    std::vector<RasDialParams> dials;
    int minimized = 0;
    DialNotifier notifier;

    bool Has(Function function) const override { return missing.count(function) == 0; }

    uint32_t EnumEntries(std::size_t capacity, std::vector<std::string>& names) override {
        // A capacity below the scripted count asks the caller to retry with more room, and names
        // is left untouched.
        if (entries.size() > capacity) {
            return kRasBufferTooSmall;
        }
        names = entries;
        return 0;
    }
    uint32_t EnumConnections(std::size_t capacity, std::vector<RasConnection>& result) override {
        // The capacity of every call is kept, failing ones included, so a test can check that the
        // caller grew its buffer between attempts.
        enumCapacities.push_back(capacity);
        if (enumConnectionsResult != 0) {
            return enumConnectionsResult;
        }
        if (connections.size() > capacity) {
            return kRasBufferTooSmall;
        }
        result.clear();
        for (const Connection& c : connections) {
            result.push_back({c.handle, c.entryName});
        }
        return 0;
    }
    uint32_t GetProjectionIp(RasHandle handle, std::string& ip) override {
        if (projectionResult != 0) {
            return projectionResult;
        }
        ip.clear();
        // With duplicate handles the last match wins; an unknown handle yields an empty ip
        // together with success.
        for (const Connection& c : connections) {
            if (c.handle == handle) {
                ip = c.ip;
            }
        }
        return 0;
    }
    uint32_t GetEntryDialParams(RasDialParams& params, bool& saved) override {
        // Only the user name is filled in; saved reports the scripted passwordSaved flag.
        params.userName = "uporabnik";
        saved = passwordSaved;
        return getParamsResult;
    }
    uint32_t SetEntryDialParams(const RasDialParams& params, bool removePassword) override {
        setParams.emplace_back(params, removePassword);
        return setParamsResult;
    }
    uint32_t Dial(const RasDialParams& params, DialNotifier dialNotifier,
                  RasHandle& handle) override {
        dials.push_back(params);
        notifier = std::move(dialNotifier);
        handle = dialHandle;
        // Notifications are only queued here, so the component sees them after Dial returns, in
        // script order, even when dialResult is an error.
        for (const auto& [state, error] : dialScript) {
            Notify(state, error);
        }
        return dialResult;
    }
    uint32_t HangUp(RasHandle handle) override {
        hangUps.push_back(handle);
        return 0;
    }
    uint32_t GetErrorString(uint32_t code, std::string& text) override {
        const auto found = errorTexts.find(code);
        // An unknown code yields empty text, while the return value comes only from
        // errorStringResult.
        text = found == errorTexts.end() ? std::string() : found->second;
        return errorStringResult;
    }
    std::string LoadString(uint32_t id) override {
        const auto found = strings.find(id);
        return found == strings.end() ? std::string() : found->second;
    }
    void MinimizeDialDialog() override { ++minimized; }

    // Delivers one notification from the event loop, as the system does.
    void Notify(uint32_t state, uint32_t error) {
        // context_ owns the zero-delay timers. Qt drops a pending call once its context object is
        // destroyed, so queued notifications never reach a deleted fake.
        QTimer::singleShot(0, &context_, [this, state, error] { notifier(state, error); });
    }

private:
    QObject context_;
};

} // namespace obnovnik
