// A picked video plays in the real program's page: an ffmpeg-made clip, picked through the
// open-file dialog, played muted, sought to its middle, under the page's own policy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "core/testing/loopback_http_server.h"
#include "shell/testing/process.h"

namespace ruvo::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

constexpr double kClipSeconds = 10;

TEST(DesktopVideo, APickedVideoPlaysAndSeeksInThePage) {
    const TempDir home;
    // VP8 with a key frame every second and the index first, as a downloaded clip would be.
    const std::string clip = home.path() + "/clip du jour.webm";
    Child ffmpeg({"/usr/bin/ffmpeg",
                  "-hide_banner",
                  "-loglevel",
                  "error",
                  "-nostdin",
                  "-f",
                  "lavfi",
                  "-i",
                  "testsrc=size=160x120:rate=25:duration=" + std::to_string(static_cast<int>(kClipSeconds)),
                  "-c:v",
                  "libvpx",
                  "-b:v",
                  "400k",
                  "-g",
                  "25",
                  "-deadline",
                  "realtime",
                  "-cpu-used",
                  "8",
                  "-an",
                  "-cues_to_front",
                  "1",
                  "-y",
                  clip},
                 current_environment());
    ASSERT_EQ(ffmpeg.wait(Clock::now() + seconds(60)), 0) << ffmpeg.stderr_text();

    const VirtualDisplay display(/*window_manager=*/false);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    auto env = program_environment(display, home, "video-" + std::to_string(getpid()));
    env["RUVO_ROOMS"] = "http://127.0.0.1:8787";
    env["RUVO_E2E_PICK"] = clip;
    // Another loopback server that would serve the same clip, were the page allowed to ask.
    std::ostringstream bytes;
    bytes << std::ifstream(clip, std::ios::binary).rdbuf();
    LoopbackHttpServer other([&bytes](const std::string&, const std::string&) {
        return LoopbackHttpServer::response(200, bytes.str(), "Content-Type: video/webm\r\n");
    });
    std::ostringstream script;
    script << "window.e2eOtherLoopbackClip = " << json(other.url("/clip.webm")).dump() << ";\n"
           << std::ifstream(RUVO_VIDEO_PAGE_SCRIPT).rdbuf();
    std::ofstream(home.path() + "/video-page.js") << script.str();
    env["RUVO_E2E_SCRIPT"] = home.path() + "/video-page.js";

    Child ruvo({RUVO_E2E_BINARY}, env);
    std::map<std::string, json> checks;
    while (const auto line = ruvo.read_line(Clock::now() + seconds(90))) {
        if (*line == "done") break;
        if (!line->starts_with("{\"check\"")) continue;
        const auto report = json::parse(*line);
        checks[report["check"]] = report["value"];
    }
    EXPECT_EQ(ruvo.wait(Clock::now() + seconds(20)), 0) << ruvo.stderr_text();
    EXPECT_EQ(checks.count("script-error"), 0u) << checks["script-error"];

    // A report that is missing or not an object reads as null members, so a failure says what it saw.
    const auto member = [&checks](const char* check, const char* key) {
        const json& value = checks[check];
        return value.is_object() && value.contains(key) ? value[key] : json();
    };
    const auto number = [&member](const char* check, const char* key) {
        const json value = member(check, key);
        return value.is_number() ? value.get<double>() : -1.0;
    };
    EXPECT_EQ(member("picked", "name"), "clip du jour.webm");
    EXPECT_TRUE(member("picked", "url").is_string() &&
                member("picked", "url").get<std::string>().starts_with("http://127.0.0.1:"))
        << checks["picked"];
    EXPECT_EQ(member("metadata", "error"), nullptr) << checks["metadata"];
    EXPECT_NEAR(number("metadata", "duration"), kClipSeconds, 0.1) << checks["metadata"];
    EXPECT_EQ(member("played", "outcome"), "playing") << checks["played"];
    EXPECT_GE(number("played", "currentTime"), 0.5) << checks["played"];
    // Sought to the middle, and still running from there.
    EXPECT_NEAR(number("seeked", "seeked"), kClipSeconds / 2, 0.1) << checks["seeked"];
    EXPECT_GT(number("seeked", "later"), number("seeked", "seeked")) << checks["seeked"];
    EXPECT_EQ(member("seeked", "paused"), false) << checks["seeked"];
    // MEDIA_ERR_SRC_NOT_SUPPORTED, and the request never left the page.
    EXPECT_EQ(checks["other-loopback"], 4);
    EXPECT_TRUE(other.heads().empty());
}

}  // namespace
}  // namespace ruvo::testing
