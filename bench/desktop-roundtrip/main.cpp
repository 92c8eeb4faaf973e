// desktop-roundtrip: starts the real program (ruvo-e2e) under its own X server a few times and
// prints the time from start to the page's first load, then the median and p99 round trip of
// 1000 calls of ruvo_config from the page to the native side and back. The page makes the
// calls one after another; the native side notes when each arrives (the page's own clock is
// coarsened to whole milliseconds), so each gap between arrivals is one full round trip.
// A benchmark: it prints figures and never fails a test run.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/testing/process.h"

using namespace ruvo::testing;

namespace {

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main() {
    constexpr int kStarts = 5;
    const VirtualDisplay display(/*window_manager=*/false);
    if (display.name().empty()) {
        std::fprintf(stderr, "desktop-roundtrip: Xvfb did not start\n");
        return 1;
    }
    const TempDir home;
    auto env = current_environment();
    env["DISPLAY"] = display.name();
    env["HOME"] = home.path();
    env["XDG_DATA_HOME"] = home.path() + "/data";
    env["XDG_CACHE_HOME"] = home.path() + "/cache";
    env["GTK_A11Y"] = "none";
    env["NO_AT_BRIDGE"] = "1";
    env["RUVO_ROOMS"] = "http://127.0.0.1:8787";
    env["RUVO_MULTI"] = "1";
    env["RUVO_E2E_SCRIPT"] = RUVO_ROUNDTRIP_PAGE_SCRIPT;

    std::vector<double> load_ms, roundtrip_ms;
    for (int start = 0; start < kStarts; ++start) {
        const auto spawned = Clock::now();
        Child ruvo({RUVO_E2E_BINARY}, env);
        const auto deadline = spawned + std::chrono::seconds(120);
        while (const auto line = ruvo.read_line(deadline)) {
            if (line->starts_with("loaded ")) {
                load_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - spawned).count());
            } else if (line->starts_with("{")) {
                const auto report = nlohmann::json::parse(*line);
                if (report.contains("error")) std::fprintf(stderr, "page: %s\n", report["error"].dump().c_str());
                if (start == 0 && report.contains("arrivals_us")) {
                    const auto arrivals = report["arrivals_us"].get<std::vector<double>>();
                    // The last 1001 arrivals are the timed calls (the page's own start and the
                    // warm-up come before them).
                    for (std::size_t i = arrivals.size() >= 1001 ? arrivals.size() - 1000 : 1; i < arrivals.size(); ++i)
                        roundtrip_ms.push_back((arrivals[i] - arrivals[i - 1]) / 1000.0);
                }
            } else if (*line == "done") {
                break;
            }
        }
        ruvo.wait(Clock::now() + std::chrono::seconds(10));
    }

    std::printf("desktop-roundtrip (WebKitGTK page -> native -> page, ruvo_config)\n");
    std::printf("  start to first load:  first %.0f ms, median of %zu %.0f ms (spawn to load finished)\n",
                load_ms.empty() ? 0.0 : load_ms.front(), load_ms.size(), percentile(load_ms, 0.5));
    std::printf("  round trip of %zu calls: median %.3f ms, p99 %.3f ms (target: median <= 0.5 ms)\n",
                roundtrip_ms.size(), percentile(roundtrip_ms, 0.5), percentile(roundtrip_ms, 0.99));
    return 0;
}
