// The HTTP proxy search over 200 closed loopback ports followed by tinyproxy's port, with a
// time-out of 3 s, against the time the search takes when each closed port costs its time-out.
// The reference is computed (200 ports x 3 s), not run.
#include "app/tmain.h"
#include "fixtures/makersite_fixture.h"
#include "integration/net/closed_ports.h"
#include "integration/net/http_test_servers.h"
#include "platform/messagebox.h"
#include "unit/temp_dir.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace obnovnik;

namespace {

constexpr int kClosedPorts = 200;
constexpr int kTimeOut = 3;
constexpr int kPairs = 7;
// 200 ports times 3 s gives 600 s, the time a search would take if each closed port waited out its
// time-out.
constexpr double kReferenceSeconds = kClosedPorts * kTimeOut;

// The boxes of a search are counted, never shown.
class CountedBoxes : public MessageBoxSink {
public:
    // Each box answers Ok and is kept, so a run can check that it saw exactly two.
    MsgResult Show(MsgIcon, MsgButtons, const std::string& text) override {
        texts.push_back(text);
        return MsgResult::Ok;
    }
    std::vector<std::string> texts;
};

// Sorts a copy; an even count averages the middle two, e.g. {1, 2, 3, 4} gives 2.5. `values` must
// not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 != 0 ? values[half] : (values[half - 1] + values[half]) / 2;
}

void Print(const char* name, double value) {
    std::printf("%s: %.6g\n", name, value);
}

// A tinyproxy whose port has kClosedPorts closed ports right below it.
std::unique_ptr<TinyproxyProcess> ProxyAboveClosedPorts() {
    // Up to 20 tinyproxies are started; one is kept only when its port is above 200 and
    // ClosedPortsBelow gives its port minus 200. A rejected proxy is destroyed at the end of its
    // attempt.
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto proxy = std::make_unique<TinyproxyProcess>();
        if (proxy->Port() > kClosedPorts &&
            ClosedPortsBelow(proxy->Port(), kClosedPorts) == proxy->Port() - kClosedPorts) {
            return proxy;
        }
    }
    std::fprintf(stderr, "no tinyproxy port with %d closed ports below it\n", kClosedPorts);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TempDir settings;
    ::setenv("OBNOVNIK_REGISTRY", (settings / "registry.reg").c_str(), 1);
    auto boxes = std::make_shared<CountedBoxes>();
    ScopedMessageBoxSink scoped(boxes);

    MakerSiteFixture site;
    const std::unique_ptr<TinyproxyProcess> proxy = ProxyAboveClosedPorts();
    const int last = proxy->Port();
    // The range from `first` to `last` holds 201 ports: the 200 closed ones, then tinyproxy's.
    const int first = last - kClosedPorts;

    TMain main;
    main.WebServer = "http://" + site.HttpAddress() + "/";
    TIskanjeProxyF& dialog = main.IskanjeProxyF;
    int tried = 0;
    // The progress caption changes to "HTTP: Odpiram…" once per port tried, so a full search
    // counts 201.
    dialog.Controls().AddListener([&](TControl& control, TChange change) {
        if (&control == &dialog.lPB && change == TChange::Caption &&
            dialog.lPB.Caption().starts_with("HTTP: Odpiram")) {
            ++tried;
        }
    });
    dialog.Controls().UserSelected("rgProtokol", 0);
    dialog.Controls().UserEdited("eProxy", "127.0.0.1");
    dialog.Controls().UserEdited("ePortOd", std::to_string(first));
    dialog.Controls().UserEdited("ePortDo", std::to_string(last));
    dialog.Controls().UserEdited("eTimeOut", std::to_string(kTimeOut));

    const auto search = [&] {
        // Checks again before every run, since another process may have taken a port below
        // tinyproxy's since the last run.
        if (ClosedPortsBelow(static_cast<uint16_t>(last), kClosedPorts) != first) {
            std::fprintf(stderr, "a port below tinyproxy's opened meanwhile\n");
            std::exit(1);
        }
        // Clears the found proxy, the boxes and the count, so the check below sees only this run.
        main.eProxyHttp.setText("");
        boxes->texts.clear();
        tried = 0;
        const auto start = std::chrono::steady_clock::now();
        // The click runs the whole search before it returns, so the time between the two clock
        // reads covers the search.
        dialog.Controls().UserClicked("bIskanjeProxyHttp");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Success needs tinyproxy's address in the field, every one of the 201 ports tried and
        // exactly two boxes; anything else ends the program with 1.
        if (main.eProxyHttp.Text() != "127.0.0.1:" + std::to_string(last) ||
            tried != kClosedPorts + 1 || boxes->texts.size() != 2) {
            std::fprintf(stderr, "the search did not find tinyproxy after %d ports\n", tried);
            std::exit(1);
        }
        return seconds;
    };

    // The warm-up's time is dropped.
    search(); // warm-up
    std::vector<double> ours;
    std::vector<double> ratios;
    for (int pair = 0; pair < kPairs; ++pair) {
        ours.push_back(search());
        // For example, a 6 s search against 600 s gives 0.01.
        ratios.push_back(ours.back() / kReferenceSeconds);
    }
    std::printf("closed ports: %d\n", kClosedPorts);
    std::printf("time-out s: %d\n", kTimeOut);
    std::printf("runs: %d\n", kPairs);
    Print("ours search seconds", Median(ours));
    Print("ours seconds per closed port", Median(ours) / kClosedPorts);
    Print("reference search seconds (computed)", kReferenceSeconds);
    Print("ratio proxy_search min", *std::min_element(ratios.begin(), ratios.end()));
    Print("ratio proxy_search max", *std::max_element(ratios.begin(), ratios.end()));
    // The median of the 7 ratios is the fourth once they are sorted.
    Print("ratio proxy_search", Median(ratios));
    return 0;
}
