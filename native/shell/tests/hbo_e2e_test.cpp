// The streaming webview in the real program under Xvfb: the fake streaming site answers for the
// service's host names through a loopback proxy that only the test build sets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "shell/testing/process.h"

namespace ruvo::testing {
namespace {

using json = nlohmann::json;
using std::chrono::seconds;

// The bounding box "WxH+X+Y" of the pixels of `colour` in a screenshot.
std::string box_of(const std::string& png, const std::string& colour) {
    const std::string command = "convert " + png + " -fuzz 8% -fill white +opaque '" + colour +
                                "' -fill black -opaque '" + colour + "' -trim -format '%w %h %X %Y' info:";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// Known fault, shown here: under Xvfb the child view is created and loads the site (its first
// reports arrive), but it is not drawn over the page and its timers run as in a hidden page, so
// reports stop. Enable once the view is drawn at its rectangle.
TEST(StreamingWebviewEndToEnd, DISABLED_OpensOverThePageReportsAndObeysCommands) {
    const VirtualDisplay display(/*window_manager=*/true);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const TempDir home;

    Child site({RUVO_NODE, RUVO_STREAMING_SITE, home.path(), RUVO_STREAMING_CLIP}, current_environment());
    const auto started = site.read_line(Clock::now() + seconds(120));
    ASSERT_TRUE(started && started->starts_with("proxy ")) << site.stderr_text();
    const std::string proxy = "http://127.0.0.1:" + started->substr(6);

    auto env = program_environment(display.name(), home, "hbo-e2e-" + std::to_string(::getpid()));
    env["RUVO_ROOMS"] = "http://127.0.0.1:8787";
    env["RUVO_DEV_USER"] = "u1:Ana";
    env["RUVO_E2E_PROXY"] = proxy;
    env["RUVO_E2E_SCRIPT"] = RUVO_HBO_E2E_PAGE_SCRIPT;
    Child ruvo({RUVO_E2E_BINARY}, env);

    const auto deadline = Clock::now() + seconds(150);
    std::map<std::string, json> checks;
    std::map<std::string, std::string> shots;
    for (bool done = false; !done;) {
        const auto line = ruvo.read_line(deadline);
        ASSERT_TRUE(line) << "the page did not finish; stderr:\n" << ruvo.stderr_text();
        if (*line == "done") {
            done = true;
        } else if (line->starts_with("screenshot ")) {
            const std::string name = line->substr(11);
            const std::string png = home.path() + "/" + name + ".png";
            std::system(("import -display " + display.name() + " -window root " + png).c_str());
            shots[name] = png;
        } else if (line->starts_with("{")) {
            const auto report = json::parse(*line);
            if (report.contains("check")) checks[report["check"]] = report["value"];
        }
    }
    EXPECT_EQ(checks.count("script-error"), 0u) << checks["script-error"];

    EXPECT_EQ(checks["cmd-before-open"], json({{"resolved", {{"error", "no-hbo"}, {"ok", false}}}}));
    EXPECT_EQ(checks["open-elsewhere"], json({{"resolved", {{"error", "url"}, {"ok", false}}}}));
    EXPECT_EQ(checks["open"], json({{"resolved", {{"ok", true}}}}));
    EXPECT_EQ(checks["catalogue-state"]["state"], json({{"kind", "tick"}, {"present", false}, {"overlay", false}}));

    // The streaming view lies at the page's rectangle, measured from the window's content.
    const std::string page_box = box_of(shots["shown"], "#00ff00");
    const std::string view_box = box_of(shots["shown"], "#000000");
    int pw = 0, ph = 0, px = 0, py = 0, vw = 0, vh = 0, vx = 0, vy = 0;
    ASSERT_EQ(std::sscanf(page_box.c_str(), "%d %d %d %d", &pw, &ph, &px, &py), 4) << page_box;
    ASSERT_EQ(std::sscanf(view_box.c_str(), "%d %d %d %d", &vw, &vh, &vx, &vy), 4) << view_box;
    EXPECT_EQ(vx - px, 100) << page_box << " / " << view_box;
    EXPECT_EQ(vy - py, 80) << page_box << " / " << view_box;
    EXPECT_EQ(vw, 640);
    EXPECT_EQ(vh, 360);
    // Hidden, the page shows through where the view was.
    const std::string hidden_box = box_of(shots["hidden"], "#000000");
    EXPECT_TRUE(hidden_box.empty() || !hidden_box.starts_with("640 360")) << hidden_box;

    // Leaving for another site or for plain http is refused: the page stays and keeps reporting.
    EXPECT_EQ(checks["leave"]["urls"], json({"https://play.max.com/test/leave"})) << checks["leave"];
    EXPECT_GT(checks["leave"]["count"].get<int>(), 0);

    EXPECT_EQ(checks["open-watch"], json({{"resolved", {{"ok", true}}}}));
    EXPECT_EQ(checks["watch-state"]["show"], "A Casa do Dragão") << checks["watch-state"];
    EXPECT_EQ(checks["seek"], json({{"resolved", {{"ok", true}}}}));
    EXPECT_EQ(checks["seek-landed"]["t"], 42) << checks["seek-landed"];
    EXPECT_EQ(checks["seek-landed"]["kind"].get<std::string>().rfind("echo:", 0), 0u) << checks["seek-landed"];
    EXPECT_EQ(checks["playing"], true);
    EXPECT_LT(checks["round-trip-max-ms"].get<double>(), 1000);
    EXPECT_GE(checks["reports-per-second"].get<int>(), 3);
}

}  // namespace
}  // namespace ruvo::testing
