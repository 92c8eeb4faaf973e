// streaming-report: the path of the streaming view's reports in the real program, from the
// bridge script's snapshot in the streaming page to the "hbo-state" event in the page, and the
// program's memory with the streaming page open. Under a session bus (it starts itself again
// under dbus-run-session when it has none), on its own X server, with a rooms server of its own
// (the page shows its home screen) and the fake streaming site behind the test build's proxy.
//
// The pages' clocks tick in whole milliseconds, too coarse for this path, so the times are the
// native side's monotonic clock, noted by the test hook: T0 when it hands the streaming page a
// script that fires a media event on the video (the bridge snapshots the player and reports at
// once), T1 when that report reaches the native side, T2 when the page, on receiving the
// "hbo-state" event, says so. The report path lies inside T0..T2, so the loop is an upper bound
// of it; half the loop is an estimate (each of the two added legs is of the same kind as one of
// the path's own). One report at a time, --reports (1000) after 100 to warm up, with the title
// playing and again with it paused.
// A benchmark: it prints figures and never fails a test run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/testing/bench_run.h"
#include "shell/testing/memory.h"
#include "shell/testing/process.h"
#include "shell/testing/rooms_server.h"
#include "shell/testing/streaming_site.h"

using namespace ruvo::testing;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kWarmUpReports = 100;

// The median of three samples half a second apart: the engine's collectors run now and then.
TreeMemory settled_memory(pid_t root) {
    std::vector<TreeMemory> samples;
    for (int i = 0; i < 3; ++i) {
        if (i) std::this_thread::sleep_for(500ms);
        samples.push_back(tree_memory(root));
    }
    std::sort(samples.begin(), samples.end(), [](auto& a, auto& b) { return a.pss_mib < b.pss_mib; });
    return samples[1];
}

std::string load_average() {
    std::ifstream l("/proc/loadavg");
    std::string a, b, c;
    l >> a >> b >> c;
    return a + " " + b + " " + c;
}

int option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

void print_spread(const char* what, const std::vector<double>& ms) {
    std::printf("  %s: median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms\n", what, percentile(ms, 0.5),
                percentile(ms, 0.9), percentile(ms, 0.99), percentile(ms, 1));
}

}  // namespace

int main(int argc, char** argv) {
    if (!on_session_bus(argc, argv, "streaming-report")) return 1;
    const int reports = option(argc, argv, "--reports", 1000);

    const VirtualDisplay display(/*window_manager=*/false);
    if (display.name().empty()) {
        std::fprintf(stderr, "streaming-report: Xvfb did not start\n");
        return 1;
    }
    const TempDir home;
    RoomsServer rooms(RUVO_ROOMS_BINARY, home.path());
    if (rooms.url().empty()) {
        std::fprintf(stderr, "streaming-report: the rooms server did not start: %s\n", rooms.log().c_str());
        return 1;
    }
    StreamingSite site(RUVO_NODE, RUVO_STREAMING_SITE, home.path(), RUVO_STREAMING_CLIP);
    if (site.proxy().empty()) {
        std::fprintf(stderr, "streaming-report: the streaming site did not start: %s\n", site.log().c_str());
        return 1;
    }

    auto env = program_environment(display, home, "streaming-report-" + std::to_string(getpid()));
    env["DBUS_SESSION_BUS_ADDRESS"] = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    env["RUVO_ROOMS"] = rooms.url();
    env["RUVO_DEV_USER"] = "bench:Bench";
    env["RUVO_E2E_PROXY"] = site.proxy();
    env["RUVO_E2E_SCRIPT"] = RUVO_REPORT_PAGE_SCRIPT;
    std::printf(
        "streaming-report: %d reports one at a time (after %zu to warm up), the title playing, then paused; load "
        "average %s\n",
        reports, kWarmUpReports, load_average().c_str());
    std::fflush(stdout);

    Child ruvo({RUVO_E2E_BINARY}, env, Input::held_open);
    TreeMemory at_home, with_streaming;
    std::map<std::string, TreeMemory> flooded;
    nlohmann::json times, outcome, floods;
    for (const auto deadline = Clock::now() + 600s;;) {
        const auto line = ruvo.read_line(deadline);
        if (!line) {
            std::fprintf(stderr, "streaming-report: the page did not finish\n%s", ruvo.stderr_text().c_str());
            return 1;
        }
        if (*line == "done") break;
        if (*line == "home") {
            at_home = settled_memory(ruvo.pid());
            ruvo.write_line("measured");
        } else if (*line == "settled") {
            with_streaming = settled_memory(ruvo.pid());
            ruvo.write_line("go " + std::to_string(kWarmUpReports + static_cast<std::size_t>(reports)));
        } else if (line->starts_with("flooded ")) {
            flooded[line->substr(8)] = settled_memory(ruvo.pid());
            ruvo.write_line("measured");
        } else if (line->starts_with("{")) {
            auto json = nlohmann::json::parse(*line);
            if (json.contains("error")) {
                std::fprintf(stderr, "streaming-report: page: %s\n", json["error"].dump().c_str());
                return 1;
            }
            (json.contains("arrivals_us") ? times : json.contains("floods") ? floods : outcome) = std::move(json);
        }
    }
    ruvo.wait(Clock::now() + 10s);

    const auto handed = times.value("hbo_evals_us", std::vector<double>{});
    const auto marks = times.value("marks_us", std::vector<double>{});
    const auto arrived = times.value("reports_us", std::vector<double>{});
    const auto lost = outcome.value("lost", std::vector<std::size_t>{});
    const std::size_t cycles = outcome.value("cycles", std::size_t{0});
    // The floods' scripts come after the pokes'.
    if (marks.size() != 2 * cycles || handed.size() < marks.size()) {
        std::fprintf(stderr, "streaming-report: %zu scripts handed over, %zu marks\n", handed.size(), marks.size());
        return 1;
    }
    for (const auto& [name, first] : {std::pair{"playing", std::size_t{0}}, std::pair{"paused", cycles}}) {
        std::vector<double> loop_ms, half_ms, to_native_ms, to_page_ms;
        std::size_t phase_lost = 0;
        for (std::size_t i = first + kWarmUpReports; i < first + cycles; ++i) {
            if (std::find(lost.begin(), lost.end(), i) != lost.end()) {
                ++phase_lost;
                continue;
            }
            loop_ms.push_back((marks[i] - handed[i]) / 1000.0);
            half_ms.push_back(loop_ms.back() / 2);
            // The first report after the script was handed over is the event's (a periodic report
            // may slip in between now and then: the split is a guide, the loop is exact).
            const auto report = std::upper_bound(arrived.begin(), arrived.end(), handed[i]);
            if (report != arrived.end() && *report < marks[i]) {
                to_native_ms.push_back((*report - handed[i]) / 1000.0);
                to_page_ms.push_back((marks[i] - *report) / 1000.0);
            }
        }
        std::printf(
            "report path, snapshot in the streaming page to \"hbo-state\" in the page, the title %s (%zu "
            "reports, %zu lost):\n",
            name, loop_ms.size(), phase_lost);
        print_spread("estimate, half the loop (target: median <= 1 ms)", half_ms);
        print_spread("upper bound, the whole loop", loop_ms);
        std::printf(
            "  the loop's two halves, medians: script handed over -> report at the native side %.3f ms, "
            "report at the native side -> the page's answer there %.3f ms\n",
            percentile(to_native_ms, 0.5), percentile(to_page_ms, 0.5));
    }
    std::printf(
        "total PSS of the process tree: home screen %.0f MiB (%zu processes); with the streaming page playing "
        "a title %.0f MiB (%zu processes)\n",
        at_home.pss_mib, at_home.processes, with_streaming.pss_mib, with_streaming.processes);
    std::printf("the bridge script's own reports while the title plays: %.0f bytes a second\n",
                floods.value("realBytesPerSecond", 0.0));
    std::printf("the page's commands (config, one after another for 15 s) while the streaming page floods:\n");
    for (const auto& flood : floods.value("floods", nlohmann::json::array())) {
        const std::string name = flood["name"];
        std::printf("  %s, %zu commands answered:\n", name.c_str(), flood["latencies"].size());
        print_spread("  time to answer", flood["latencies"].get<std::vector<double>>());
        if (flood["flood"].is_object()) {
            const auto& f = flood["flood"];
            std::printf("    reports (or events) sent %d, taken %d, dropped %d; reports that reached the page %d\n",
                        f.value("sent", 0), f.value("taken", 0), f.value("dropped", 0), f.value("reached", 0));
        }
        std::printf("    total PSS of the process tree halfway: %.0f MiB (%zu processes)\n", flooded[name].pss_mib,
                    flooded[name].processes);
    }
    std::printf("load average after: %s\n", load_average().c_str());
    return 0;
}
