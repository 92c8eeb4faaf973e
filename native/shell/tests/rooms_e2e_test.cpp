// The room and profile-image commands of the real program against the real rooms server,
// driven from inside the real page (ruvo-e2e) by rooms-e2e-page.js.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "core/http_client.h"
#include "core/testing/loopback_http_server.h"
#include "shell/testing/process.h"
#include "shell/testing/rooms_server.h"

namespace ruvo::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

// Reads the whole file through its stream buffer, so a binary file such as the test PNG comes back
// with every byte, embedded zeros included.
std::string file_bytes(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// One request to the rooms server as user `credential`; the parsed reply.
json rooms_post(const std::string& url, const json& body, const std::string& credential) {
    const auto client = HttpClient::create(std::chrono::seconds(15)).value();
    const auto reply = client.send({"POST",
                                    url,
                                    {{"Authorization", "Bearer " + credential}, {"Content-Type", "application/json"}},
                                    body.dump(),
                                    std::nullopt});
    // A failed send gives a null json, and a body that is not JSON parses to a discarded value
    // rather than throwing. In both cases `contains("code")` is false, so the caller's assertion
    // fails and prints the value.
    return reply ? json::parse(reply->body, nullptr, false) : json();
}

TEST(DesktopRooms, TheRoomAndImageCommandsWorkFromThePageAgainstTheRealServer) {
    const TempDir home;
    RoomsServer rooms(RUVO_ROOMS_BINARY, home.path());
    ASSERT_FALSE(rooms.url().empty()) << rooms.log();
    // Another user's room: its settings are refused to us, and we report it.
    const json other = rooms_post(rooms.url() + "/v1/rooms", {{"mode", "group"}, {"title", "Dela"}}, "dev:u2:Bia");
    ASSERT_TRUE(other.contains("code")) << other.dump();
    // A loopback server the page's policy does not name, with the same image at every path.
    const std::string image = file_bytes(RUVO_TEST_IMAGE);
    // Both request arguments are ignored, so any path gets the PNG, sized by Content-Length.
    // Because the page's policy does not name this origin, the page expects its image fetch to
    // fail and its socket to be refused.
    LoopbackHttpServer elsewhere([&image](const std::string&, const std::string&) {
        return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(image.size()) +
               "\r\nConnection: close\r\n\r\n" + image;
    });

    const VirtualDisplay display(/*window_manager=*/false);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    auto env = program_environment(display, home, "rooms-" + std::to_string(getpid()));
    env["RUVO_ROOMS"] = rooms.url();
    env["RUVO_DEV_USER"] = "u1:Ana";
    // The picked name holds a space and a '+', so the pick and upload checks run on a path with
    // those characters.
    const std::string picked = home.path() + "/minha foto+1.png";
    std::filesystem::copy_file(RUVO_TEST_IMAGE, picked);
    env["RUVO_E2E_PICK"] = picked;
    const std::string title = "Sessão e2e " + std::to_string(getpid());
    const json setup = {{"title", title}, {"otherRoom", other["code"]}, {"elsewhere", elsewhere.url("")}};
    // `window.e2e` is written ahead of the page script, so the script can read the title, the
    // other room's code and the loopback origin as it starts.
    std::ofstream(home.path() + "/page.js") << "window.e2e = " << setup.dump() << ";\n"
                                            << file_bytes(RUVO_ROOMS_E2E_PAGE_SCRIPT);
    env["RUVO_E2E_SCRIPT"] = home.path() + "/page.js";

    // The program runs under its own D-Bus session bus, so it does not depend on a session bus in
    // the test's environment.
    Child ruvo({"/usr/bin/dbus-run-session", "--", RUVO_E2E_BINARY}, env);
    std::map<std::string, json> checks;
    const auto deadline = Clock::now() + seconds(150);
    while (const auto line = ruvo.read_line(deadline)) {
        if (*line == "done") break;
        // On "swap" the picked file is overwritten with text. This is what the page's later
        // `not-image` check expects: the pick still succeeds, but the upload is refused.
        if (*line == "swap") std::ofstream(picked, std::ios::trunc) << "not an image, only text";
        if (!line->starts_with("{\"check\"")) continue;
        const json report = json::parse(*line);
        // A check reported twice keeps only its last value. A "failure" key fails the test below.
        checks[report["check"]] = report["value"];
    }
    ASSERT_FALSE(checks.empty()) << "stderr:\n" << ruvo.stderr_text();
    EXPECT_FALSE(checks.contains("failure")) << checks["failure"];

    const json created = checks["create"];
    ASSERT_EQ(created["ok"], true) << created.dump();
    EXPECT_EQ(created["title"], title);
    EXPECT_EQ(created["visibility"], "public");
    const json code = created["code"];
    const auto holds = [&code](const json& list) {
        return list.is_array() && std::find(list.begin(), list.end(), code) != list.end();
    };
    EXPECT_TRUE(holds(checks["list"]["all"])) << checks["list"].dump();
    EXPECT_TRUE(holds(checks["list"]["search"])) << checks["list"].dump();
    EXPECT_EQ(checks["list"]["miss"], json::array()) << checks["list"].dump();

    EXPECT_EQ(checks["ticket"]["ok"], true) << checks["ticket"].dump();
    EXPECT_EQ(checks["ticket"]["room"]["title"], title) << checks["ticket"].dump();
    const std::string socket_base = "ws" + rooms.url().substr(4);
    // `find` returning 0 means the ticket URL starts with the room's socket path.
    EXPECT_EQ(checks["ticket"]["url"].get<std::string>().find(socket_base + "/v1/rooms/" + code.get<std::string>()), 0u)
        << checks["ticket"].dump();
    EXPECT_EQ(checks["socket"], json({{"role", "host"}, {"type", "welcome"}}));
    EXPECT_EQ(checks["socket-elsewhere"], "refused");

    EXPECT_EQ(checks["settings-host"], json({{"ok", true}, {"title", title + " (nova)"}, {"visibility", "private"}}));
    EXPECT_FALSE(holds(checks["list-after-private"])) << checks["list-after-private"].dump();
    EXPECT_EQ(checks["settings-non-host"], json({{"ok", false}, {"error", "forbidden"}}));
    EXPECT_EQ(checks["report"], json({{"ok", true}}));
    EXPECT_EQ(checks["ticket-vanished"], json({{"ok", false}, {"error", "not-found"}}));

    EXPECT_EQ(checks["pick"], json({{"ok", true}, {"preview", "loaded 128x128"}}));
    const json uploaded = checks["upload"];
    EXPECT_EQ(uploaded["ok"], true) << uploaded.dump();
    EXPECT_EQ(uploaded["image"], "loaded 128x128") << uploaded.dump();
    EXPECT_EQ(checks["upload-again"], json({{"ok", false}, {"error", "nothing-picked"}}));
    EXPECT_EQ(checks["not-image"],
              json({{"swapped", true}, {"pick", true}, {"upload", {{"ok", false}, {"error", "not-image"}}}}));
    EXPECT_EQ(checks["image-elsewhere"], "failed");
    std::set<std::string> refused;
    // The set folds repeated violations of one directive, so the test only demands that both
    // `connect-src` and `img-src` were refused.
    for (const json& violation : checks["violations"]) refused.insert(violation["directive"].get<std::string>());
    EXPECT_EQ(refused, (std::set<std::string>{"connect-src", "img-src"})) << checks["violations"].dump();

    // The server serves its own copy of the picture under the address it answered (the page saw
    // it at the picked file's size): a WebP, not the file's bytes.
    ASSERT_TRUE(uploaded["url"].is_string());
    const auto client = HttpClient::create(std::chrono::seconds(15)).value();
    const auto stored = client.send({"GET", uploaded["url"].get<std::string>(), {}, "", std::nullopt});
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->status, 200);
    // A WebP file starts with "RIFF", then a four-byte size, then "WEBP" at bytes 8 to 11.
    EXPECT_TRUE(stored->body.starts_with("RIFF") && stored->body.substr(8, 4) == "WEBP");
    EXPECT_FALSE(stored->body == image) << "the server stored the picked file itself";

    // The program must exit with status 0 within 20 seconds after the page prints "done".
    EXPECT_EQ(ruvo.wait(Clock::now() + seconds(20)), 0);
}

}  // namespace
}  // namespace ruvo::testing
