// The real program (ruvo-e2e: ruvo plus a test hook) under its own X server, driven from
// inside its page by e2e-page.js, with second starts as separate processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "shell/testing/process.h"

namespace ruvo::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

std::string unique_instance() {
    static std::atomic<int> counter{0};
    return "e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

TEST(DesktopEndToEnd, PageReachesTheNativeSideOnlyThroughItsChannel) {
    const VirtualDisplay display(/*window_manager=*/true);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const TempDir home;
    auto env = program_environment(display, home, unique_instance());
    env["RUVO_ROOMS"] = "http://127.0.0.1:8787";
    env["RUVO_DEV_USER"] = "u1:Ana";
    env["RUVO_ROOM"] = " K7MP2XQ9 ";
    env["RUVO_SRC"] = "https://play.max.com/video/1";
    // Two images side by side; only one is allowed to the asset scheme.
    const std::string assets = home.path() + "/assets";
    std::filesystem::create_directories(assets);
    std::filesystem::copy_file(RUVO_TEST_IMAGE, assets + "/allowed.png");
    std::filesystem::copy_file(RUVO_TEST_IMAGE, assets + "/other.png");
    env["RUVO_E2E_ALLOW"] = assets + "/allowed.png";
    // What the user picks in the open-file dialog.
    const std::string picked = assets + "/picked.png";
    std::filesystem::copy_file(RUVO_TEST_IMAGE, picked);
    env["RUVO_E2E_PICK"] = picked;
    std::ostringstream script;
    script << "window.e2eAssetDir = " << json(assets).dump() << ";\n" << std::ifstream(RUVO_E2E_PAGE_SCRIPT).rdbuf();
    std::ofstream(home.path() + "/page.js") << script.str();
    env["RUVO_E2E_SCRIPT"] = home.path() + "/page.js";

    Child ruvo({RUVO_E2E_BINARY}, env);
    const auto deadline = Clock::now() + seconds(90);
    std::map<std::string, json> checks;
    std::optional<int> plain_second_start, link_second_start;
    bool done = false;
    while (!done) {
        const auto line = ruvo.read_line(deadline);
        ASSERT_TRUE(line) << "the page did not finish; stderr:\n" << ruvo.stderr_text();
        if (*line == "done") {
            done = true;
        } else if (*line == "ready-for-join") {
            // A second start without a link, then one with a link: both end at once with 0.
            Child plain({RUVO_E2E_BINARY}, env);
            plain_second_start = plain.wait(Clock::now() + seconds(20));
            Child link({RUVO_E2E_BINARY, "ruvo://join/k7mp2xq9"}, env);
            link_second_start = link.wait(Clock::now() + seconds(20));
        } else if (line->starts_with("{")) {
            const auto report = json::parse(*line);
            if (report.contains("check")) checks[report["check"]] = report["value"];
        }
    }
    EXPECT_EQ(ruvo.wait(Clock::now() + seconds(20)), 0);
    EXPECT_EQ(checks.count("script-error"), 0u) << checks["script-error"];

    EXPECT_EQ(checks["initial-size"], json({1280, 760}));
    // The reply of its environment, written with sorted keys and nothing trimmed.
    EXPECT_EQ(checks["config"].dump(),
              R"({"resolved":{"lab":false,"room":" K7MP2XQ9 ","src":"https://play.max.com/video/1"}})");
    EXPECT_EQ(checks["unknown-command"], json({{"rejected", "Command no_such_command not allowed by ACL"}}));
    EXPECT_EQ(checks["streaming-page-command"], json({{"rejected", "Command hbo_report not allowed by ACL"}}));
    EXPECT_TRUE(checks["wrong-argument-kind"]["rejected"].get<std::string>().starts_with(
        "invalid args `on` for command `set_fullscreen`: "))
        << checks["wrong-argument-kind"];
    EXPECT_EQ(checks["served"],
              json({{"unknown", {{"status", 200}, {"type", "text/html"}, {"policy", true}, {"page", true}}},
                    {"script", {{"status", 200}, {"type", "text/javascript"}, {"policy", false}, {"page", false}}}}));
    EXPECT_EQ(checks["script-hash"], true);
    EXPECT_EQ(checks["take-join-before"], json({{"resolved", nullptr}}));
    EXPECT_EQ(checks["channel-reach"],
              json({{"pageWorld", "undefined"}, {"frameShell", "undefined"}, {"frameWorld", "undefined"}}));
    EXPECT_EQ(checks["inline-script"], json({{"ran", false}, {"violated", "script-src-elem"}}));

    EXPECT_EQ(checks["asset-scheme"], json({{"allowed", "loaded 128x128"}, {"other", "refused"}}));
    EXPECT_EQ(checks["navigation-away"], true);
    // The picked file also gets its address at the loopback media server, behind the run's token.
    if (auto& picked_reply = checks["open-video"]["picked"]; picked_reply.contains("resolved")) {
        auto& resolved = picked_reply["resolved"];
        EXPECT_TRUE(resolved.value("url", "").starts_with("http://127.0.0.1:")) << resolved;
        resolved.erase("url");
    }
    EXPECT_EQ(
        checks["open-video"],
        json(
            {{"picked",
              {{"resolved", {{"name", "picked.png"}, {"path", picked}, {"size", std::filesystem::file_size(picked)}}}}},
             {"loads", "loaded 128x128"}}));

    EXPECT_EQ(plain_second_start, 0);
    EXPECT_EQ(link_second_start, 0);
    EXPECT_EQ(checks["minimised"], "hidden");
    EXPECT_EQ(checks["join"], "K7MP2XQ9");
    EXPECT_EQ(checks["restored"], "visible");
    // The event does not take the pending code: the page's next take_join still gets it.
    EXPECT_EQ(checks["take-join-after"], json({{"resolved", "K7MP2XQ9"}}));

    EXPECT_EQ(checks["shrunk"], json({720, 480}));
    // Full screen through the window manager: the page gets the whole screen.
    EXPECT_EQ(checks["fullscreen"]["width"], 1600) << checks["fullscreen"];
    EXPECT_EQ(checks["fullscreen"]["height"], 1000) << checks["fullscreen"];
}

TEST(DesktopEndToEnd, WithRuvoMultiASecondStartRunsOnItsOwn) {
    const VirtualDisplay display(/*window_manager=*/false);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const TempDir home;
    auto env = program_environment(display, home, unique_instance());
    env["RUVO_ROOMS"] = "http://127.0.0.1:8787";
    std::ofstream(home.path() + "/own-join.js")
        << "(async () => {\n"
           "  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);\n"
           "  for (let waited = 0; !window.ruvo && waited < 10000; waited += 20) await new Promise((r) => "
           "setTimeout(r, 20));\n"
           "  say(JSON.stringify(await window.ruvo.takeJoin()));\n"
           "  say('done');\n"
           "})();\n";

    Child first({RUVO_E2E_BINARY}, env);
    ASSERT_TRUE(first.read_line(Clock::now() + seconds(60))) << first.stderr_text();  // "loaded"

    env["RUVO_MULTI"] = "";
    env["RUVO_E2E_SCRIPT"] = home.path() + "/own-join.js";
    Child second({RUVO_E2E_BINARY, "ruvo://join/abcdefgh"}, env);
    std::vector<std::string> lines;
    while (const auto line = second.read_line(Clock::now() + seconds(60))) {
        if (line->starts_with("loaded ") || line->starts_with("{\"arrivals_us\"")) continue;
        lines.push_back(*line);
        if (*line == "done") break;
    }
    // Its own link became its own pending join; it then closes like any instance.
    EXPECT_EQ(lines, (std::vector<std::string>{"\"ABCDEFGH\"", "done"})) << second.stderr_text();
    EXPECT_EQ(second.wait(Clock::now() + seconds(20)), 0);
    EXPECT_TRUE(first.running());
}

}  // namespace
}  // namespace ruvo::testing
