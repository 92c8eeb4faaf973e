// The real program's page routes at start: a development user goes straight home, and with a
// start room into that room. Driven through the ruvo-e2e page-script hook.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/testing/process.h"

namespace ruvo::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

struct StartCase {
    const char* name;
    const char* room;  // RUVO_ROOM, empty for none
    json screen;
    const char* room_code;
};

TEST(DesktopPage, ADevelopmentUserStartsHomeOrInTheStartRoom) {
    const VirtualDisplay display(/*window_manager=*/false);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const StartCase cases[] = {
        {"no start room", "", json::array({"home"}), ""},
        {"a start room", "K7MP2XQ9", json::array({"room"}), "K7MP2XQ9"},
    };
    for (const auto& c : cases) {
        const TempDir home;
        auto env =
            program_environment(display, home, "page-" + std::to_string(getpid()) + "-" + std::to_string(&c - cases));
        env["RUVO_ROOMS"] = "http://127.0.0.1:8787";
        env["RUVO_DEV_USER"] = "u1:Ana";
        if (*c.room) env["RUVO_ROOM"] = c.room;
        env["RUVO_E2E_SCRIPT"] = RUVO_PAGE_E2E_SCRIPT;
        Child ruvo({RUVO_E2E_BINARY}, env);
        const auto deadline = Clock::now() + seconds(60);
        double loaded_ms = 0;
        json report;
        while (const auto line = ruvo.read_line(deadline)) {
            if (line->starts_with("loaded ")) loaded_ms = std::stod(line->substr(7));
            if (line->starts_with("{\"screen\"")) report = json::parse(*line);
            if (*line == "done") break;
        }
        ASSERT_TRUE(report.is_object()) << c.name << "; stderr:\n" << ruvo.stderr_text();
        EXPECT_EQ(report["screen"], c.screen) << c.name << ": " << report.dump();
        EXPECT_EQ(report["me"], "A") << c.name;
        EXPECT_EQ(report["meName"], "Ana (teste local)") << c.name;
        EXPECT_EQ(report["roomCode"], c.room_code) << c.name;
        EXPECT_EQ(ruvo.wait(Clock::now() + seconds(20)), 0) << c.name;
        // From the program's start to the screen showing: the page's clock runs from its
        // navigation, which began (loaded - load end) after the program started.
        const double shown_ms = loaded_ms - report["loadEndMs"].get<double>() + report["shownMs"].get<double>();
        std::cout << c.name << ": page loaded " << loaded_ms << " ms, screen shown " << shown_ms
                  << " ms after the program started\n";
    }
}

// The background lights move on only while someone can see them: in the window that is the
// active one. With another window active, or the window minimised, they hold still and cost
// nothing; they move on again once the window is active again. Focus is real only under a window
// manager.
TEST(DesktopPage, TheBackgroundLightsMoveOnlyWhileTheWindowIsActive) {
    const VirtualDisplay display(/*window_manager=*/true);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const TempDir home;
    auto env = program_environment(display, home, "lights-" + std::to_string(getpid()));
    env["RUVO_ROOMS"] = "http://127.0.0.1:8787";
    env["RUVO_DEV_USER"] = "u1:Ana";
    env["RUVO_E2E_SCRIPT"] = RUVO_LIGHTS_PAGE_SCRIPT;
    Child ruvo({RUVO_E2E_BINARY}, env, Input::held_open);
    std::optional<Child> other_window;
    json steps = json::object();
    for (const auto deadline = Clock::now() + seconds(100); const auto line = ruvo.read_line(deadline);) {
        if (*line == "cover") {
            other_window.emplace(std::vector<std::string>{"/usr/bin/xmessage", "Outra janela"}, env);
            ruvo.write_line("covered");
        }
        if (*line == "uncover") {
            other_window.reset();
            std::system(("DISPLAY=" + display.name() +
                         " xdotool search --sync --onlyvisible --name '^ruvo\\.$' windowactivate --sync")
                            .c_str());
            ruvo.write_line("uncovered");
        }
        if (line->starts_with("{\"step\"")) {
            const json step = json::parse(*line);
            steps[step["step"].get<std::string>()] = step["value"];
        }
        if (*line == "done") break;
    }
    const json paused = json::array({"paused"});
    EXPECT_EQ(steps, json({
                         {"looked at", {{"lights", 3}, {"states", paused}, {"movesOn", true}}},
                         {"another window active", {{"focus", false}, {"held", true}, {"states", paused}}},
                         {"active again", {{"focus", true}, {"movesOn", true}}},
                         {"minimised", {{"held", true}, {"states", paused}}},
                     }))
        << "stderr:\n"
        << ruvo.stderr_text();
}

}  // namespace
}  // namespace ruvo::testing
