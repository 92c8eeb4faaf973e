// The streaming view under a flood of reports in the real program under Xvfb: ten a second for
// a minute from the streaming page, plus the bridge script's own reports of a title that seeks
// twice a second. The diagnostics file is written once per document and never for the flood,
// and the whole program does not grow with the reports.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app_context.h"
#include "shell/testing/memory.h"
#include "shell/testing/page_script.h"
#include "shell/testing/process.h"
#include "shell/testing/rooms_server.h"
#include "shell/testing/streaming_site.h"

namespace ruvo::testing {
namespace {

using json = nlohmann::json;
using std::chrono::seconds;

// What is done to one file of a folder, as the kernel tells it (inotify): nothing escapes it,
// whichever way the program opens or writes the file.
class FileWatch {
public:
    FileWatch(const std::filesystem::path& folder, std::string name)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
        inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO);
    }
    ~FileWatch() { ::close(fd_); }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    struct Counts {
        int opened = 0, written = 0;  // written: closed after writing
    };
    Counts counts() {
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len && name_ == event->name) {
                    if (event->mask & IN_OPEN) ++counts_.opened;
                    if (event->mask & IN_CLOSE_WRITE) ++counts_.written;
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return counts_;
    }

private:
    int fd_;
    std::string name_;
    Counts counts_;
};

// The memory that the program's processes hold for themselves alone (their private dirty
// pages: the heaps), at its lowest over a few seconds, process by process. Not PSS: the share
// of the libraries' pages moves as other programs on the machine start and end; and the
// engine's collectors free a page's garbage now and then, so one sample may count tens of
// megabytes that the next one no longer holds.
struct LeastMemory {
    std::map<pid_t, double> mib;
    double total() const {
        double sum = 0;
        for (const auto& [pid, mib] : mib) sum += mib;
        return sum;
    }
};

LeastMemory least_tree_memory(pid_t root) {
    LeastMemory least;
    for (int sample = 0; sample < 20; ++sample) {
        if (sample) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        for (pid_t pid : process_tree(root)) {
            const double held = rollup_mib(pid, "Private_Dirty");
            const auto [it, first] = least.mib.emplace(pid, held);
            if (!first) it->second = std::min(it->second, held);
        }
    }
    return least;
}

std::string process_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Each process with its private memory at both times, for a failure's message.
std::string growth(const LeastMemory& before, const LeastMemory& after) {
    std::ostringstream out;
    out << "private memory " << before.total() << " MiB, then " << after.total() << " MiB; by process:";
    for (const auto& [pid, mib] : after.mib) {
        const auto was = before.mib.find(pid);
        out << "\n  " << pid << " " << process_name(pid) << ": " << (was == before.mib.end() ? 0 : was->second)
            << " -> " << mib;
    }
    return out.str();
}

// The program with a page script of the test's, against a rooms server and the fake streaming
// site, with a watch on the file of its diagnostics.
class StreamingWebviewFlood : public ::testing::Test {
protected:
    // Starts the program with the page script at `script`, its single-instance name from
    // `instance`; fails the test when a helper did not start.
    void start(const char* script, const std::string& instance) {
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        ASSERT_FALSE(rooms.url().empty()) << rooms.log();
        ASSERT_FALSE(site.proxy().empty()) << site.log();
        auto env = program_environment(display, home, instance + "-" + std::to_string(::getpid()));
        env["RUVO_ROOMS"] = rooms.url();
        env["RUVO_DEV_USER"] = "u1:Ana";
        env["RUVO_E2E_PROXY"] = site.proxy();
        env["RUVO_E2E_SCRIPT"] = page_script(home, "page.js", json::object(), script);
        // The program's own data folder, made beforehand so that the watch sees its first file.
        folder = std::filesystem::path(env["XDG_DATA_HOME"]) / std::string(kAppIdentifier);
        std::filesystem::create_directories(folder);
        diagnostics.emplace(folder, "hbo-diag.json");
        ruvo.emplace(std::vector<std::string>{RUVO_E2E_BINARY}, env, Input::held_open);
    }

    const VirtualDisplay display{/*window_manager=*/false};
    const TempDir home;
    RoomsServer rooms{RUVO_ROOMS_BINARY, home.path()};
    StreamingSite site{RUVO_NODE, RUVO_STREAMING_SITE, home.path(), RUVO_STREAMING_CLIP};
    std::filesystem::path folder;
    std::optional<FileWatch> diagnostics;
    std::optional<Child> ruvo;
};

TEST_F(StreamingWebviewFlood, ReportsWriteTheDiagnosticsOncePerDocumentAndDoNotGrowTheProgram) {
    ASSERT_NO_FATAL_FAILURE(start(RUVO_HBO_FLOOD_PAGE_SCRIPT, "hbo-flood"));

    std::map<std::string, LeastMemory> memory;
    std::map<std::string, FileWatch::Counts> writes;
    std::map<std::string, json> checks;
    for (;;) {
        const auto line = ruvo->read_line(Clock::now() + kPageSilenceHang);
        ASSERT_TRUE(line) << "the page went silent; stderr:\n" << ruvo->stderr_text();
        if (*line == "done") break;
        if (line->starts_with("measure ")) {
            const std::string name = line->substr(8);
            memory[name] = least_tree_memory(ruvo->pid());
            writes[name] = diagnostics->counts();
            ASSERT_TRUE(ruvo->write_line("measured")) << "the program has gone; stderr:\n" << ruvo->stderr_text();
        } else if (line->starts_with("{")) {
            const auto report = json::parse(*line);
            if (report.contains("check")) checks[report["check"]] = report["value"];
        }
    }
    ASSERT_EQ(checks.count("script-error"), 0u) << checks["script-error"];

    // Two megabytes a second is far over the view's budget: the program takes a full budget's
    // worth and then 256 KiB a second, and drops the rest unread. Every report it took arrived,
    // and so did the title's own events.
    const json& flood = checks["flood"];
    EXPECT_EQ(flood["taken"].get<int>() + flood["dropped"].get<int>(), 600) << flood;
    EXPECT_LE(flood["taken"].get<double>(), 6 + flood["seconds"].get<double>() * 256 * 1024 / 200e3) << flood;
    EXPECT_EQ(flood["forged"], flood["taken"]) << flood;
    EXPECT_EQ(flood["arrived"], true) << flood;
    EXPECT_GT(flood["events"].get<int>(), 0) << flood;
    EXPECT_EQ(flood["again"], true) << flood;

    // The diagnostics file: written once for the title's document, never for the flood, once
    // more for the new document; nothing else opens it.
    EXPECT_EQ(writes["warm"].written, 1);
    EXPECT_EQ(writes["flooded"].written, 1);
    EXPECT_EQ(writes["reopened"].written, 2);
    EXPECT_EQ(writes["reopened"].opened, 2);
    std::ifstream file(folder / "hbo-diag.json");
    EXPECT_TRUE(json::parse(file, nullptr, false).is_object());

    // 450 reports of 200 KB were sent between the two measurements: kept by any one process they
    // add about 90 MB (a copy of every event left behind by the native side grew the program's
    // own process by 68 MB). Each process is held to what it grew by over as many seeks of the
    // same view without the flood, in this run: a running title and the engine's collectors move
    // tens of megabytes on a loaded machine, the flood adds less than 40 MiB to that.
    const auto& calm = memory["calm"];
    const auto& calm_end = memory["calm-end"];
    const auto& warm = memory["warm"];
    const auto& flooded = memory["flooded"];
    ASSERT_GT(warm.total(), 0);
    const auto grown = [](const LeastMemory& before, const LeastMemory& after, pid_t pid) {
        const auto was = before.mib.find(pid);
        const auto is = after.mib.find(pid);
        return is == after.mib.end() ? 0 : is->second - (was == before.mib.end() ? 0 : was->second);
    };
    double most = 0;
    for (const auto& [pid, mib] : flooded.mib)
        most = std::max(most, grown(warm, flooded, pid) - std::max(0.0, grown(calm, calm_end, pid)));
    EXPECT_LT(most, 40) << "without the flood: " << growth(calm, calm_end) << "\nwith it: " << growth(warm, flooded);
}

// The private memory of `pids` together, sampled every 20 ms on a thread of its own until it
// is stopped: the highest sum seen, for what a report costs while it passes.
class PeakMemory {
public:
    explicit PeakMemory(std::vector<pid_t> pids)
        : pids_(std::move(pids)), thread_([this] {
              while (!stop_) {
                  double sum = 0;
                  for (pid_t pid : pids_) sum += rollup_mib(pid, "Private_Dirty");
                  peak_ = std::max(peak_.load(), sum);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~PeakMemory() { stop(); }
    double stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_;
    }

private:
    std::vector<pid_t> pids_;
    std::atomic<bool> stop_{false};
    std::atomic<double> peak_{0};
    std::thread thread_;
};

// A streaming page that turns hostile: 4 MB reports with diagnostics every 50 ms, small ones with
// diagnostics between them, reports just under the size bound every 50 ms, then one of 16 MB
// and one of 64 MB. The page's own calls are answered
// while the flood runs, the diagnostics file is written once for the document, and the huge
// reports do not reach the program's other processes: while they pass, those grow by less than
// the larger report held as the engine's text (two bytes a character), which any copy of it would
// pass (one 16 MB report took the whole program past 1.4 GB, a 64 MB one past 2 GB; what the
// others move by themselves reached 42 MiB at a load average of 45 and 90 MiB at 35 with the
// whole suite running beside them).
TEST_F(StreamingWebviewFlood, AHostilePageNeitherStallsThePageNorGrowsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(start(RUVO_HBO_HOSTILE_PAGE_SCRIPT, "hbo-hostile"));

    std::vector<pid_t> program;  // its processes before the streaming page had one
    std::unique_ptr<PeakMemory> peak;
    double before_huge = 0, peak_huge = 0;
    FileWatch::Counts flooded;
    json seen;
    for (;;) {
        const auto line = ruvo->read_line(Clock::now() + kPageSilenceHang);
        ASSERT_TRUE(line) << "the page went silent; stderr:\n" << ruvo->stderr_text();
        if (*line == "done") break;
        if (line->starts_with("note ")) {
            const std::string name = line->substr(5);
            if (name == "baseline") program = process_tree(ruvo->pid());
            if (name == "flooded") flooded = diagnostics->counts();
            if (name == "before-huge") {
                for (pid_t pid : program) before_huge += rollup_mib(pid, "Private_Dirty");
                peak = std::make_unique<PeakMemory>(program);
            }
            if (name == "after-huge") peak_huge = peak->stop();
            ASSERT_TRUE(ruvo->write_line("noted")) << "the program has gone; stderr:\n" << ruvo->stderr_text();
        } else if (line->starts_with("{")) {
            const auto report = json::parse(*line);
            if (report.contains("check")) seen[report["check"].get<std::string>()] = report["value"];
        }
    }
    ASSERT_FALSE(seen.contains("script-error")) << seen["script-error"];
    const json& hostile = seen["hostile"];
    std::cout << "hostile page: " << hostile << "; program's other processes " << before_huge << " MiB, at most "
              << peak_huge << " MiB while the huge reports passed" << std::endl;

    EXPECT_EQ(hostile["answered"], 20) << hostile;
    EXPECT_EQ(hostile["floodOverFirst"], false) << hostile;  // all twenty answered while it ran
    EXPECT_EQ(flooded.written, 1);

    // Reports just under the size bound, twenty a second (a flood of 60 KB ones 23 times a second
    // did the same): the program takes a full budget's worth and then 256 KiB a second, drops
    // the rest unread, and answers the page meanwhile; every report it takes reaches the page.
    const json& near = hostile["near"];
    EXPECT_EQ(near["answered"], 20) << near;
    EXPECT_EQ(near["floodOver"], false) << near;
    EXPECT_EQ(near["taken"].get<int>() + near["dropped"].get<int>(), 100) << near;
    EXPECT_LE(near["taken"].get<double>(), 2 + near["seconds"].get<double>() * 256 * 1024 / 1e6) << near;
    EXPECT_EQ(near["arrived"], near["taken"]) << near;

    ASSERT_GT(before_huge, 0);
    EXPECT_LT(peak_huge - before_huge, 128) << hostile;
}

}  // namespace
}  // namespace ruvo::testing
