#include "net/agras.h"
#include "net/netexceptions.h"
#include "platform/messagebox.h"
#include "qt_test_app.h"
#include "ras_fake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace obnovnik {
namespace {

using Function = RasPlatform::Function;

const std::string kNoRas = "TagRas component was unable to detect\rRAS on your system.";
const std::string kConnected = "This property can be set only before\restablishing the connection";

class RecordingSink : public MessageBoxSink {
public:
    MsgResult Show(MsgIcon, MsgButtons, const std::string& text) override {
        shown.push_back(text);
        return MsgResult::Ok;
    }
    std::vector<std::string> shown;
};

class RasTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApplication();
        fake->entries = {"Ponudnik", "Rezerva"};
    }
    // The component reads the phone book when it is made, so the script comes first.
    TagRas& Ras() {
        if (!ras) {
            ras = std::make_unique<TagRas>(fake);
        }
        return *ras;
    }

    std::shared_ptr<FakeRasPlatform> fake = std::make_shared<FakeRasPlatform>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    ScopedMessageBoxSink scopedSink{sink};
    std::unique_ptr<TagRas> ras;
};

TEST_F(RasTest, LinuxFindsNothingAndAdoptsTheLineWithoutDialing) {
    TagRas system;
    EXPECT_TRUE(system.Entries.empty());
    EXPECT_TRUE(system.ActiveConnections().empty());
    EXPECT_FALSE(system.FindConnection());
    system.setService("Ponudnik");
    EXPECT_EQ(system.Service(), "");
    EXPECT_EQ(sink->shown, std::vector<std::string>{kNoRas});

    system.Dial();
    EXPECT_TRUE(system.LineConnected);
    EXPECT_FALSE(system.DialedHere);
    system.Release();
    EXPECT_FALSE(system.LineConnected);
    EXPECT_TRUE(system.StopRequested);
}

TEST_F(RasTest, DefaultsAsTheComponentIsMade) {
    EXPECT_EQ(Ras().TimeOut(), 120);
    EXPECT_TRUE(Ras().ForceService);
    EXPECT_TRUE(Ras().RemovePassword);
    EXPECT_FALSE(Ras().MinimizeAtConnect);
    EXPECT_EQ(Ras().ConnectionHandle, kNoRasConnection);
    EXPECT_EQ(Ras().Entries, (std::vector<std::string>{"Ponudnik", "Rezerva"}));
}

TEST_F(RasTest, ServiceAcceptsOnlyPhoneBookEntries) {
    Ras().setService("Ponudnik");
    EXPECT_EQ(Ras().Service(), "Ponudnik");

    Ras().setService("Neznan");
    EXPECT_EQ(Ras().Service(), "");
    EXPECT_EQ(sink->shown, std::vector<std::string>{"Invalid service name"});

    Ras().setService("Rezerva");
    Ras().LineConnected = true;
    Ras().setService("Ponudnik");
    EXPECT_EQ(Ras().Service(), "Rezerva");
    EXPECT_EQ(sink->shown.back(), kConnected);

    // An empty name is always taken, also on a connected line.
    Ras().setService("");
    EXPECT_EQ(Ras().Service(), "");
}

TEST_F(RasTest, PhoneBookTooLargeForItsRoomLeavesNoEntries) {
    fake->entries.assign(26, "Vnos");
    EXPECT_TRUE(Ras().Entries.empty());
    EXPECT_EQ(Ras().LastRasError, kRasBufferTooSmall);
    Ras().setService("Vnos");
    EXPECT_EQ(Ras().Service(), "");
    EXPECT_EQ(sink->shown, std::vector<std::string>{kNoRas});

    fake->entries.assign(25, "Vnos");
    EXPECT_EQ(Ras().RefreshEntries().size(), 25u);
}

TEST_F(RasTest, ActiveConnectionsAreThoseWithAnAddress) {
    fake->connections = {{5, "Ponudnik", ""}, {6, "Rezerva", "10.0.0.2"}};
    EXPECT_EQ(Ras().ActiveConnections(), std::vector<std::string>{"Rezerva"});
    EXPECT_EQ(fake->enumCapacities, std::vector<std::size_t>{15});

    fake->projectionResult = 611;
    EXPECT_THROW(Ras().ActiveConnections(), ERASError);
}

TEST_F(RasTest, FindConnectionAdoptsByNameOrAnyAddressWithoutForceService) {
    fake->connections = {{5, "Drugi", ""}, {6, "Tretji", "10.0.0.3"}, {7, "Ponudnik", ""}};
    Ras().setService("Ponudnik");
    EXPECT_TRUE(Ras().FindConnection());
    EXPECT_EQ(Ras().ConnectionHandle, 7);
    EXPECT_EQ(fake->enumCapacities.back(), 10u);

    // The connection already in use is not found again by its name.
    EXPECT_FALSE(Ras().FindConnection());

    Ras().ForceService = false;
    EXPECT_TRUE(Ras().FindConnection());
    EXPECT_EQ(Ras().ConnectionHandle, 6);
}

TEST_F(RasTest, ErrorTextsComeFromTheSystemOrNameTheCode) {
    fake->enumConnectionsResult = 633;
    fake->errorTexts[633] = "The port is already in use.";
    auto message = [&] {
        try {
            Ras().FindConnection();
        } catch (const ERASError& e) {
            EXPECT_EQ(e.Code(), 633u);
            return e.Message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(), "The port is already in use.");
    fake->errorStringResult = 1;
    EXPECT_EQ(message(), "RAS error no 633");
    fake->missing.insert(Function::GetErrorString);
    EXPECT_EQ(message(), "");
}

TEST_F(RasTest, DialAdoptsAConnectionOrAnEmptyServiceWithoutDialing) {
    Ras().Dial();
    EXPECT_TRUE(Ras().LineConnected);
    EXPECT_FALSE(Ras().DialedHere);

    fake->connections = {{9, "Rezerva", "10.0.0.9"}};
    Ras().setService("");
    Ras().LineConnected = false;
    Ras().setService("Rezerva");
    Ras().DialedHere = true;
    Ras().Dial();
    EXPECT_TRUE(Ras().LineConnected);
    EXPECT_FALSE(Ras().DialedHere);
    EXPECT_EQ(Ras().ConnectionHandle, 9);

    // An adopted line is never hung up by this component.
    bool disconnected = false;
    Ras().OnDisconnected = [&](TagRas&) { disconnected = true; };
    Ras().HangUp();
    EXPECT_TRUE(fake->hangUps.empty());
    EXPECT_FALSE(disconnected);
    EXPECT_FALSE(Ras().LineConnected);
    EXPECT_EQ(Ras().ConnectionHandle, kNoRasConnection);
    EXPECT_TRUE(fake->dials.empty());
}

TEST_F(RasTest, DialReportsProgressAndWaitsForTheConnection) {
    fake->dialScript = {{0, 0}, {2, 0}, {5, 0}, {14, 0}, {7, 0}, {21, 0}, {8192, 0}};
    fake->strings[129] = "Povezava je vzpostavljena";
    Ras().setService("Ponudnik");
    Ras().Password = "geslo";
    Ras().MinimizeAtConnect = true;
    std::vector<std::string> statuses;
    Ras().OnStatusChange = [&](TagRas&, const std::string& text) { statuses.push_back(text); };

    Ras().Dial();

    EXPECT_EQ(statuses, (std::vector<std::string>{
                            "Initializing...", "Dialing...", "Verifying user name and password",
                            "User name and password verified", "", "Logging on to Network",
                            "Povezava je vzpostavljena"}));
    EXPECT_TRUE(Ras().LineConnected);
    EXPECT_TRUE(Ras().DialedHere);
    EXPECT_EQ(Ras().ConnectionHandle, 77);
    ASSERT_EQ(fake->setParams.size(), 1u);
    EXPECT_EQ(fake->setParams[0].first.entryName, "Ponudnik");
    EXPECT_EQ(fake->setParams[0].first.password, "geslo");
    EXPECT_TRUE(fake->setParams[0].second);
    ASSERT_EQ(fake->dials.size(), 1u);
    EXPECT_EQ(fake->dials[0].password, "geslo");
    EXPECT_EQ(fake->minimized, 1);

    // A line this component dialed is hung up by it.
    bool disconnected = false;
    Ras().OnDisconnected = [&](TagRas&) { disconnected = true; };
    Ras().Release();
    EXPECT_EQ(fake->hangUps, std::vector<RasHandle>{77});
    EXPECT_TRUE(disconnected);
    EXPECT_TRUE(Ras().StopRequested);
}

TEST_F(RasTest, SavedPasswordIsLeftInThePhoneBook) {
    fake->passwordSaved = true;
    fake->dialScript = {{8192, 0}};
    Ras().setService("Ponudnik");
    Ras().Dial();
    EXPECT_TRUE(fake->setParams.empty());
    EXPECT_EQ(fake->dials.size(), 1u);
}

TEST_F(RasTest, DialFailuresHangUpAndRaise) {
    struct Case {
        const char* name;
        uint32_t getParams, setParams, dial;
        std::vector<std::pair<uint32_t, uint32_t>> script;
        uint32_t code;
        bool hungUp;
    };
    const std::vector<Case> cases = {
        {"entry parameters", 623, 0, 0, {}, 623, false},
        {"storing the password", 0, 5, 0, {}, 5, false},
        {"starting the dial", 0, 0, 633, {}, 633, true},
        {"busy line", 0, 0, 0, {{0, 0}, {2, 676}}, 676, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake = std::make_shared<FakeRasPlatform>();
        fake->entries = {"Ponudnik"};
        fake->getParamsResult = c.getParams;
        fake->setParamsResult = c.setParams;
        fake->dialResult = c.dial;
        fake->dialScript = c.script;
        ras = std::make_unique<TagRas>(fake);
        ras->setService("Ponudnik");
        try {
            ras->Dial();
            ADD_FAILURE() << "no error";
        } catch (const ERASError& e) {
            EXPECT_EQ(e.Code(), c.code);
        }
        EXPECT_EQ(fake->hangUps.size(), c.hungUp ? 1u : 0u);
        EXPECT_FALSE(ras->LineConnected);
    }
}

TEST_F(RasTest, DialWithoutAnswerTimesOutAndKeepsTheLine) {
    Ras().setService("Ponudnik");
    Ras().setTimeOut(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Ras().Dial(), ETimedOutError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(fake->hangUps.empty());
    EXPECT_EQ(Ras().ConnectionHandle, 77);
}

TEST_F(RasTest, ReleaseDuringTheDialCancelsIt) {
    fake->dialScript = {{0, 0}, {2, 0}};
    Ras().setService("Ponudnik");
    Ras().OnStatusChange = [](TagRas& sender, const std::string& text) {
        if (text == "Dialing...") {
            sender.Release();
        }
    };
    EXPECT_THROW(Ras().Dial(), ECanceledError);
    EXPECT_EQ(fake->hangUps, std::vector<RasHandle>{77});
    EXPECT_TRUE(Ras().StopRequested);
}

TEST_F(RasTest, ErrorAfterTheConnectIsRaisedByTheNotification) {
    fake->dialScript = {{8192, 0}};
    fake->errorTexts[628] = "The port was disconnected.";
    Ras().setService("Ponudnik");
    Ras().Dial();

    EXPECT_THROW(Ras().DialNotification(8192, 628), ERASError);
    EXPECT_EQ(Ras().LastRasError, 628u);

    // From the event loop it cannot propagate; it is shown as an error instead of ending
    // the program.
    fake->Notify(8192, 628);
    ASSERT_TRUE(WaitUntil([&] { return !sink->shown.empty(); }));
    EXPECT_EQ(sink->shown, std::vector<std::string>{"The port was disconnected."});
}

TEST_F(RasTest, MissingDialFunctionsDialNothing) {
    fake->missing = {Function::Dial};
    Ras().setService("Ponudnik");
    Ras().Dial();
    EXPECT_FALSE(Ras().LineConnected);
    EXPECT_TRUE(fake->dials.empty());

    fake->missing = {Function::HangUp};
    Ras().LineConnected = true;
    Ras().DialedHere = true;
    Ras().HangUp();
    EXPECT_TRUE(Ras().LineConnected);
}

} // namespace
} // namespace obnovnik
