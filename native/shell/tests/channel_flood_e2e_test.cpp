// The command channel under a flood of calls in the real program under Xvfb: every call is
// answered, the same way, and the program lives through them. Answers made as engine values
// for WebKit to read ended the program within a few hundred thousand calls, with a trap in the
// engine's allocator (the same crash that ended programs now and then while watching together).
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "shell/testing/page_script.h"
#include "shell/testing/process.h"

namespace ruvo::testing {
namespace {

using json = nlohmann::json;
using std::chrono::seconds;

TEST(CommandChannelFlood, AnswersEveryCallAndTheProgramLives) {
    const VirtualDisplay display(/*window_manager=*/false);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const TempDir home;
    auto env = program_environment(display, home, "channel-flood-" + std::to_string(::getpid()));
    env["RUVO_DEV_USER"] = "u1:Ana";
    constexpr int kCalls = 400000;
    env["RUVO_E2E_SCRIPT"] =
        page_script(home, "page.js", json{{"calls", kCalls}, {"inFlight", 20}}, RUVO_CHANNEL_FLOOD_PAGE_SCRIPT);
    Child ruvo({RUVO_E2E_BINARY}, env);

    json outcome;
    for (const auto deadline = Clock::now() + seconds(900);;) {
        const auto line = ruvo.read_line(deadline);
        if (!line) {
            const bool ended = ruvo.wait(Clock::now() + seconds(30)).has_value() || !ruvo.running();
            FAIL() << "the page did not finish (the program " << (ended ? "ended" : "still runs") << "); stderr:\n"
                   << ruvo.stderr_text();
        }
        if (*line == "done") break;
        if (!line->starts_with("{")) continue;
        const auto report = json::parse(*line);
        if (report.contains("calls") || report.contains("error")) outcome = report;
    }
    EXPECT_EQ(ruvo.wait(Clock::now() + seconds(30)), 0) << ruvo.stderr_text();
    ASSERT_FALSE(outcome.contains("error")) << outcome;
    EXPECT_EQ(outcome["calls"], kCalls);
    EXPECT_EQ(outcome["differing"], 0) << outcome;
    EXPECT_TRUE(outcome["first"].get<std::string>().starts_with(R"({"resolved")")) << outcome;
}

}  // namespace
}  // namespace ruvo::testing
