// desktop-roundtrip: what a user meets when starting the program, against the engine's floor on
// the same machine in the same run. Under one session bus (it starts itself again under
// dbus-run-session when it has none) and its own X server, with a rooms server of its own, it
// starts, one after the other:
//   - the real program (ruvo-e2e) as a signed-in development user, so that the page shows its
//     home screen: the time from start to the page's first load and to the home screen drawn,
//     the PSS of its process tree once it has stopped growing, in total and by process, then the
//     share of a core that each of its processes takes over 20 s with home shown, idle, in the
//     active window (under a window manager, so that the page knows it is looked at), and up
//     to 1000 calls of ruvo_config from the page to the native side and back, one after
//     another, for at most 20 s (the native side notes when each arrives; each gap between
//     arrivals is one full round trip);
//   - bare-webview: one GTK 4 window with one WebKitGTK 6 view loading a trivial page from a
//     custom scheme, with the same load time, memory and idle share of a core.
// Each is started once to warm up, then (with --cold, as root) once after dropping the page
// cache, then --starts times (10) taking turns; all of that twice: with the engine's default
// renderer and with WEBKIT_DISABLE_DMABUF_RENDERER=1 GSK_RENDERER=cairo. After every start it
// ends whatever processes the start left behind and counts them.
// A benchmark: it prints figures and never fails a test run.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/testing/bench_run.h"
#include "shell/testing/memory.h"
#include "shell/testing/process.h"

using namespace ruvo::testing;
using namespace std::chrono_literals;

namespace {

std::string name_of(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Names of the processes left behind, with how often each was.
std::map<std::string, int> left_behind;

// This process adopts every orphan below it (it is their subreaper): what a start leaves
// running after its own process ended is found among our children. WebKit's helpers end by
// themselves within a few seconds of their program; what still runs after 5 s is left behind.
// Ends those; returns how many there were.
int end_leftovers(const std::set<pid_t>& keep) {
    auto strays = [&] {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::vector<pid_t> found;
        for (pid_t pid : children_of(getpid()))
            if (!keep.contains(pid)) found.push_back(pid);
        return found;
    };
    const auto deadline = Clock::now() + 5s;
    auto found = strays();
    while (!found.empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        found = strays();
    }
    for (pid_t pid : found) {
        ++left_behind[name_of(pid)];
        kill(pid, SIGTERM);
    }
    std::this_thread::sleep_for(300ms);
    for (pid_t pid : strays()) kill(pid, SIGKILL);
    for (pid_t pid : found) waitpid(pid, nullptr, 0);
    return static_cast<int>(found.size());
}

bool drop_page_cache() {
    sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return drop.good();
}

struct Start {
    double load_ms = 0;
    double home_ms = 0;
    TreeMemory tree;
    // Share of a core by role ("ui" for the program's own process, else the process's name).
    std::map<std::string, double> cpu;
    std::vector<double> roundtrip_ms;
};

using Env = std::map<std::string, std::string>;

// The tree's memory once it has stopped growing: sampled every second until no sample in 5 s
// went above the highest before them, for at most a minute. The page's engine keeps growing
// for tens of seconds after the home screen shows (the moving background once took it from 110
// to 350 MiB over 40 s), so a figure taken at once would miss most of it.
TreeMemory settled_tree_memory(pid_t root) {
    TreeMemory sample = tree_memory(root);
    double highest = sample.pss_mib;
    for (auto since_highest = Clock::now(), deadline = Clock::now() + 60s;
         Clock::now() - since_highest < 5s && Clock::now() < deadline;) {
        std::this_thread::sleep_for(1s);
        sample = tree_memory(root);
        if (sample.pss_mib > highest) {
            highest = sample.pss_mib;
            since_highest = Clock::now();
        }
    }
    return sample;
}

// The processor time (user and system) a process has taken so far, in seconds; 0 once it ended.
double cpu_seconds(pid_t pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) return 0;
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    double utime = 0, stime = 0;
    // After the name: state, then 10 more fields before utime and stime.
    for (int i = 0; i < 13 && fields >> field; ++i) {
        if (i == 11) utime = std::stod(field);
        if (i == 12) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The share of a core that each role of the tree took over 20 s left alone, the window shown
// and the active one (the run has a window manager, so that the page knows it is looked at).
std::map<std::string, double> idle_tree_cpu(pid_t root) {
    const auto pids = process_tree(root);
    std::map<pid_t, double> before;
    for (pid_t pid : pids) before[pid] = cpu_seconds(pid);
    const auto from = Clock::now();
    std::this_thread::sleep_for(20s);
    const double elapsed = std::chrono::duration<double>(Clock::now() - from).count();
    std::map<std::string, double> share;
    for (pid_t pid : pids) {
        const double used = cpu_seconds(pid) - before[pid];
        share[pid == root ? "ui" : name_of(pid)] += used > 0 ? used / elapsed : 0;
    }
    return share;
}

// The real program: the page script reports "settled" once the page has been shown for a
// second and waits while the tree is measured, then makes its calls and says "done", which
// closes it.
Start start_program(const Env& env) {
    Start s;
    const auto spawned = Clock::now();
    Child ruvo({RUVO_E2E_BINARY}, env, Input::held_open);
    const auto deadline = spawned + 180s;
    while (const auto line = ruvo.read_line(deadline)) {
        if (line->starts_with("loaded ")) {
            s.load_ms = std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
        } else if (*line == "home") {
            s.home_ms = std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
        } else if (*line == "settled") {
            s.tree = settled_tree_memory(ruvo.pid());
            s.cpu = idle_tree_cpu(ruvo.pid());
            ruvo.write_line("measured");
        } else if (line->starts_with("{")) {
            const auto report = nlohmann::json::parse(*line);
            if (report.contains("error")) std::fprintf(stderr, "page: %s\n", report["error"].dump().c_str());
            if (report.contains("arrivals_us") && !report["marks_us"].empty()) {
                // The timed calls arrive after the page's mark (the page's own start and the
                // warm-up come before it).
                const auto arrivals = report["arrivals_us"].get<std::vector<double>>();
                const double mark = report["marks_us"].back().get<double>();
                const auto first = std::upper_bound(arrivals.begin(), arrivals.end(), mark) - arrivals.begin();
                for (auto i = first + 1; i < static_cast<std::ptrdiff_t>(arrivals.size()); ++i)
                    s.roundtrip_ms.push_back((arrivals[i] - arrivals[i - 1]) / 1000.0);
            }
        } else if (*line == "done") {
            break;
        }
    }
    ruvo.wait(Clock::now() + 10s);
    return s;
}

// The bare window: measured once settled after its load, then ended.
Start start_bare(const Env& env) {
    Start s;
    const auto spawned = Clock::now();
    Child bare({BARE_WEBVIEW_BINARY}, env);
    if (const auto line = bare.read_line(spawned + 120s); line && line->starts_with("loaded ")) {
        s.load_ms = std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
        s.tree = settled_tree_memory(bare.pid());
        s.cpu = idle_tree_cpu(bare.pid());
    }
    return s;
}

struct Series {
    std::vector<double> load_ms, home_ms, pss_mib, roundtrip_ms;
    std::map<std::string, std::vector<double>> pss_mib_by_role, anon_pss_mib_by_role, cpu_by_role;
    std::vector<double> cpu;
    std::size_t processes = 0;
    void add(const Start& s) {
        if (s.load_ms <= 0) return;
        load_ms.push_back(s.load_ms);
        if (s.home_ms > 0) home_ms.push_back(s.home_ms);
        pss_mib.push_back(s.tree.pss_mib);
        for (const auto& [role, mib] : s.tree.pss_mib_by_role) pss_mib_by_role[role].push_back(mib);
        for (const auto& [role, mib] : s.tree.anon_pss_mib_by_role) anon_pss_mib_by_role[role].push_back(mib);
        double cpu_total = 0;
        for (const auto& [role, share] : s.cpu) {
            cpu_by_role[role].push_back(share);
            cpu_total += share;
        }
        cpu.push_back(cpu_total);
        processes = std::max(processes, s.tree.processes);
        roundtrip_ms.insert(roundtrip_ms.end(), s.roundtrip_ms.begin(), s.roundtrip_ms.end());
    }
};

// "ui: ruvo 150 MiB (anon 98), bare window 128 MiB (anon 95)", one line per process role.
void print_roles(const Series& program, const Series& bare) {
    std::set<std::string> roles;
    for (const auto* series : {&program, &bare})
        for (const auto& [role, values] : series->pss_mib_by_role) roles.insert(role);
    auto figure = [](const Series& series, const std::string& role) {
        const auto pss = series.pss_mib_by_role.find(role);
        if (pss == series.pss_mib_by_role.end()) return std::string("none");
        char text[64];
        std::snprintf(text, sizeof text, "%.0f MiB (anon %.0f)", percentile(pss->second, 0.5),
                      percentile(series.anon_pss_mib_by_role.at(role), 0.5));
        return std::string(text);
    };
    for (const auto& role : roles)
        std::printf("    %s: ruvo %s, bare window %s\n", role.c_str(), figure(program, role).c_str(),
                    figure(bare, role).c_str());
}

// "ruvo 31 % of a core (ui 15, WebKitWebProces 14), bare window 1 % (...)": medians over the
// starts, each process's role that took at least half a percent.
void print_cpu(const Series& program, const Series& bare) {
    auto figure = [](const Series& series) {
        std::string text = std::to_string(static_cast<int>(std::lround(100 * percentile(series.cpu, 0.5)))) + " %";
        std::string roles;
        for (const auto& [role, shares] : series.cpu_by_role)
            if (const double share = percentile(shares, 0.5); share >= 0.005)
                roles += (roles.empty() ? "" : ", ") + role + " " + std::to_string(std::lround(100 * share));
        return roles.empty() ? text : text + " (" + roles + ")";
    };
    std::printf("  home screen shown and idle, share of a core over 20 s, median: ruvo %s, bare window %s\n",
                figure(program).c_str(), figure(bare).c_str());
}

int option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

bool flag(int argc, char** argv, const char* name) {
    return std::any_of(argv + 1, argv + argc, [&](const char* a) { return std::strcmp(a, name) == 0; });
}

}  // namespace

int main(int argc, char** argv) {
    if (!on_session_bus(argc, argv, "desktop-roundtrip")) return 1;
    const int starts = option(argc, argv, "--starts", 10);
    const bool cold = flag(argc, argv, "--cold");
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const VirtualDisplay display(/*window_manager=*/true);
    if (display.name().empty()) {
        std::fprintf(stderr, "desktop-roundtrip: Xvfb did not start\n");
        return 1;
    }
    const TempDir home;
    Env env = current_environment();
    Child rooms({RUVO_ROOMS_BINARY, "--dev", "--listen", "127.0.0.1:0", "--db", home.path() + "/rooms.db"}, env);
    std::string rooms_url;
    for (const auto deadline = Clock::now() + 20s; rooms_url.empty() && Clock::now() < deadline;) {
        std::smatch port;
        const std::string said = rooms.stderr_text();
        if (std::regex_search(said, port, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)")))
            rooms_url = "http://127.0.0.1:" + port[1].str();
        else
            std::this_thread::sleep_for(50ms);
    }
    if (rooms_url.empty()) {
        std::fprintf(stderr, "desktop-roundtrip: the rooms server did not start\n");
        return 1;
    }
    const auto started = children_of(getpid());  // the X server and the rooms server
    std::set<pid_t> keep(started.begin(), started.end());

    env["DISPLAY"] = display.name();
    env["HOME"] = home.path();
    env["XDG_DATA_HOME"] = home.path() + "/data";
    env["XDG_CACHE_HOME"] = home.path() + "/cache";
    env["RUVO_ROOMS"] = rooms_url;
    env["RUVO_DEV_USER"] = "bench:Bench";
    env["RUVO_MULTI"] = "1";
    env["RUVO_E2E_SCRIPT"] = RUVO_ROUNDTRIP_PAGE_SCRIPT;
    // No accessibility bus: it would be started on the benchmark's session bus for nothing (WebKit
    // asks for one unless given an address; nothing listens at this one).
    env["GTK_A11Y"] = "none";
    env["NO_AT_BRIDGE"] = "1";
    env["AT_SPI_BUS_ADDRESS"] = "unix:path=" + home.path() + "/no-accessibility-bus";

    struct Renderer {
        const char* name;
        Env extra;
    };
    const std::vector<Renderer> renderers{
        {"default renderer", {}},
        {"WEBKIT_DISABLE_DMABUF_RENDERER=1 GSK_RENDERER=cairo",
         {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"GSK_RENDERER", "cairo"}}},
    };

    std::printf("desktop-roundtrip: %d starts each, under a session bus, Xvfb (software rendering), load average %s",
                starts, [] {
                    std::ifstream l("/proc/loadavg");
                    std::string a, b, c;
                    l >> a >> b >> c;
                    static std::string text;
                    text = a + " " + b + " " + c;
                    return text.c_str();
                }());
    std::printf("\n");
    int leftovers = 0, total_starts = 0;
    for (const auto& renderer : renderers) {
        Env e = env;
        e.insert(renderer.extra.begin(), renderer.extra.end());
        start_program(e);  // warm-up: the accessibility bus and the disk caches
        start_bare(e);
        leftovers += end_leftovers(keep);
        total_starts += 2;

        std::optional<double> cold_program, cold_bare;
        if (cold && renderer.extra.empty() && drop_page_cache()) {
            cold_program = start_program(e).load_ms;
            leftovers += end_leftovers(keep);
            drop_page_cache();
            cold_bare = start_bare(e).load_ms;
            leftovers += end_leftovers(keep);
            total_starts += 2;
        }

        Series program, bare;
        for (int i = 0; i < starts; ++i) {
            program.add(start_program(e));
            leftovers += end_leftovers(keep);
            bare.add(start_bare(e));
            leftovers += end_leftovers(keep);
            total_starts += 2;
        }
        // A figure over nothing would read as a measurement: a series left empty ends the run.
        const std::pair<const char*, const std::vector<double>*> samples[] = {
            {"loads of ruvo", &program.load_ms},
            {"home screens of ruvo", &program.home_ms},
            {"round trips of ruvo", &program.roundtrip_ms},
            {"loads of the bare window", &bare.load_ms},
        };
        for (const auto& [what, series] : samples) {
            if (series->empty()) {
                std::printf("== %s: no %s measured in %d starts; the run is void\n", renderer.name, what, starts);
                return 1;
            }
        }
        const double program_load = percentile(program.load_ms, 0.5), bare_load = percentile(bare.load_ms, 0.5);
        std::printf("== %s\n", renderer.name);
        std::printf("  start to first load, median of %zu: ruvo %.0f ms, bare window %.0f ms: %.2fx (target <= 1.3x)\n",
                    program.load_ms.size(), program_load, bare_load, bare_load > 0 ? program_load / bare_load : 0);
        std::printf("  start to the home screen drawn, median of %zu: ruvo %.0f ms (target <= 1000 ms), max %.0f ms\n",
                    program.home_ms.size(), percentile(program.home_ms, 0.5), percentile(program.home_ms, 1.0));
        if (cold_program)
            std::printf("  first start after dropping the page cache: ruvo %.0f ms, bare window %.0f ms\n",
                        *cold_program, cold_bare.value_or(0));
        std::printf(
            "  total PSS of the process tree, median: ruvo %.0f MiB (%zu processes), bare window %.0f MiB "
            "(%zu processes) (target: ruvo <= 400 MiB)\n",
            percentile(program.pss_mib, 0.5), program.processes, percentile(bare.pss_mib, 0.5), bare.processes);
        std::printf("  ratio %.2fx (target <= 1.2x); by process, medians:\n",
                    percentile(program.pss_mib, 0.5) / percentile(bare.pss_mib, 0.5));
        print_roles(program, bare);
        print_cpu(program, bare);
        std::printf(
            "  round trip page -> native -> page (ruvo_config), %zu calls over %zu starts: median %.3f ms, "
            "p99 %.3f ms (target: median <= 0.5 ms)\n",
            program.roundtrip_ms.size(), program.load_ms.size(), percentile(program.roundtrip_ms, 0.5),
            percentile(program.roundtrip_ms, 0.99));
        std::fflush(stdout);
    }
    if (cold && !std::ofstream("/proc/sys/vm/drop_caches"))
        std::printf("(the page cache could not be dropped here: no cold start)\n");
    std::printf("processes still running 5 s after their program ended, over %d starts (all ended then): %d",
                total_starts, leftovers);
    for (const auto& [name, count] : left_behind) std::printf(" %s x%d", name.c_str(), count);
    std::printf("\n");
    return 0;
}
