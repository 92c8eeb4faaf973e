// The streaming webview in the real program under Xvfb: the fake streaming site answers for the
// service's host names through a loopback proxy that only the test build sets.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "shell/testing/page_script.h"
#include "shell/testing/process.h"
#include "shell/testing/streaming_site.h"

namespace ruvo::testing {
namespace {

using json = nlohmann::json;
using std::chrono::seconds;

// What ImageMagick prints for `arguments`.
std::string magick(const std::string& arguments) {
    std::string out;
    if (FILE* pipe = ::popen(("convert " + arguments + " 2>/dev/null").c_str(), "r")) {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

struct Box {
    int width = 0, height = 0, x = 0, y = 0;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << b.width << "x" << b.height << "+" << b.x << "+" << b.y;
}

constexpr const char* kPageColour = "#00ff00";

// The bounding box of the pixels of the page's colour: the page's area in the window.
std::optional<Box> page_area(const std::string& png) {
    Box b;
    const std::string out = magick(png + " -fuzz 8% -fill white +opaque '" + kPageColour + "' -fill black -opaque '" +
                                   kPageColour + "' -trim -format '%w %h %X %Y' info:");
    if (std::sscanf(out.c_str(), "%d %d %d %d", &b.width, &b.height, &b.x, &b.y) != 4) return std::nullopt;
    return b;
}

// Inside the page's area, or inside `part` of it: the pixels that are not the page's colour,
// their count and the box around them relative to the area, or an empty box when there are none.
struct Foreign {
    long count = 0;
    Box box;
};

std::optional<Foreign> foreign_pixels(const std::string& png, std::optional<Box> part = std::nullopt) {
    const auto page = page_area(png);
    if (!page) return std::nullopt;
    std::ostringstream crop;
    crop << png << " -crop " << *page << " +repage";
    if (part) crop << " -crop " << *part << " +repage";
    crop << " -fuzz 8% -fill black +opaque '" << kPageColour << "' -fill white -opaque '" << kPageColour << "'";
    const Box area = part.value_or(*page);
    Foreign f;
    double mean = 1;
    if (std::sscanf(magick(crop.str() + " -format '%[fx:mean]' info:").c_str(), "%lf", &mean) != 1) return std::nullopt;
    f.count = std::lround((1 - mean) * area.width * area.height);
    if (f.count == 0) return f;
    const std::string out = magick(crop.str() + " -trim -format '%w %h %X %Y' info:");
    if (std::sscanf(out.c_str(), "%d %d %d %d", &f.box.width, &f.box.height, &f.box.x, &f.box.y) != 4)
        return std::nullopt;
    return f;
}

TEST(StreamingWebviewEndToEnd, OpensOverThePageReportsAndObeysCommands) {
    const VirtualDisplay display(/*window_manager=*/true);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const TempDir home;

    StreamingSite site(RUVO_NODE, RUVO_STREAMING_SITE, home.path(), RUVO_STREAMING_CLIP);
    ASSERT_FALSE(site.proxy().empty()) << site.log();

    auto env = program_environment(display, home, "hbo-e2e-" + std::to_string(::getpid()));
    env["RUVO_ROOMS"] = "http://127.0.0.1:8787";
    env["RUVO_DEV_USER"] = "u1:Ana";
    env["RUVO_E2E_PROXY"] = site.proxy();
    env["RUVO_E2E_SCRIPT"] = page_script(home, "page.js", json::object(), RUVO_HBO_E2E_PAGE_SCRIPT);
    Child ruvo({RUVO_E2E_BINARY}, env, Input::held_open);

    // A screenshot is what the window shows once drawn: the streaming view exactly at its
    // rectangle over the page when shown, the page where it was when hidden. Taken again while
    // the toolkit may still be drawing (bounded).
    const Box view_rect{640, 360, 100, 80};
    const auto measure = [&](const std::string& name, const std::string& png) {
        return foreign_pixels(png, name == "hidden" ? std::optional(view_rect) : std::nullopt);
    };
    const auto drawn = [&](const std::string& name, const Foreign& f) {
        return name == "hidden" ? f.count == 0 : f.box == view_rect && f.count == 640L * 360;
    };
    std::map<std::string, json> checks;
    std::map<std::string, std::optional<Foreign>> shots;
    for (bool done = false; !done;) {
        // A hang guard only: the page says something at least every few minutes however slow
        // the machine, as each of its waits is bounded.
        const auto line = ruvo.read_line(Clock::now() + kPageSilenceHang);
        ASSERT_TRUE(line) << "the page went silent; stderr:\n" << ruvo.stderr_text();
        if (*line == "done") {
            done = true;
        } else if (line->starts_with("screenshot ")) {
            const std::string name = line->substr(11);
            const std::string png = home.path() + "/" + name + ".png";
            for (int attempt = 0; attempt < 10; ++attempt) {
                if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(250));
                std::system(("import -display " + display.name() + " -window root " + png).c_str());
                shots[name] = measure(name, png);
                if (shots[name] && drawn(name, *shots[name])) break;
            }
            ruvo.write_line("shot " + name);
        } else if (line->starts_with("{")) {
            const auto report = json::parse(*line);
            if (report.contains("check")) checks[report["check"]] = report["value"];
            if (report.contains("toplevels")) checks["toplevels"] = report["toplevels"];
        }
    }
    EXPECT_EQ(checks.count("script-error"), 0u) << checks["script-error"];

    EXPECT_EQ(checks["cmd-before-open"], json({{"resolved", {{"error", "no-hbo"}, {"ok", false}}}}));
    EXPECT_EQ(checks["open-elsewhere"], json({{"resolved", {{"error", "url"}, {"ok", false}}}}));
    EXPECT_EQ(checks["open"], json({{"resolved", {{"ok", true}}}}));
    EXPECT_EQ(checks["catalogue-state"]["state"], json({{"kind", "tick"}, {"present", false}, {"overlay", false}}));

    // The streaming view lies at the page's rectangle, measured from the window's content, and
    // covers all of it; the page shows everywhere else. Hidden, the page shows where it was.
    ASSERT_TRUE(shots["shown"]) << "no page area in the screenshot";
    EXPECT_EQ(shots["shown"]->box, view_rect);
    EXPECT_EQ(shots["shown"]->count, 640L * 360);
    ASSERT_TRUE(shots["hidden"]) << "no page area in the screenshot";
    EXPECT_EQ(shots["hidden"]->count, 0);

    // Leaving for another site or for plain http is refused: the page stays and keeps reporting.
    EXPECT_EQ(checks["leave"]["urls"], json({"https://play.max.com/test/leave"})) << checks["leave"];
    EXPECT_GT(checks["leave"]["count"].get<int>(), 0);

    // Pop-ups from a click open no window, and the page stays.
    EXPECT_EQ(checks["popup"], json({{"gesture", true}, {"opened", false}, {"stayed", true}}));
    EXPECT_EQ(checks["toplevels"], 1);
    // A hostile streaming page: its floods arrive as reports, nothing else it calls is granted,
    // and the page in the window stays responsive; so it does while a page reloads in a loop.
    // The watch page after all of them works as before.
    EXPECT_EQ(
        checks["flood"],
        json({{"sent", 2000}, {"refused", 800}, {"granted", 0}, {"done", true}, {"answered", 20}, {"arrived", true}}));
    EXPECT_EQ(checks["loop"], json({{"answered", 20}}));
    // A page that stops answering is replaced when the next title is asked for.
    EXPECT_EQ(checks["busy"], json({{"spinning", true}, {"answered", 20}})) << checks["busy-seen"];

    EXPECT_EQ(checks["open-watch"], json({{"resolved", {{"ok", true}}}}));
    EXPECT_EQ(checks["watch-state"]["show"], "A Casa do Dragão") << checks["watch-state"];
    EXPECT_EQ(checks["seek"], json({{"resolved", {{"ok", true}}}}));
    EXPECT_EQ(checks["seek-landed"], json({{"kind", "echo:seeked"}, {"t", 42}}));
    EXPECT_EQ(checks["playing"], true);
    EXPECT_EQ(checks["video"], json({{"muted", false}, {"paused", false}, {"volume", 1}})) << checks["video"];
    // Responsive: every command of the page is answered while the streaming page plays (how fast
    // is the benchmark's to say).
    EXPECT_EQ(checks["round-trips"], 20);
    EXPECT_GE(checks["reports-per-second"].get<int>(), 3);
}

}  // namespace
}  // namespace ruvo::testing
