/*
 * Runs the page's native services through the router fixture. It checks the replies, plus what the
 * recording shell and the assets saw: URLs opened, fullscreen requests, dialogs shown and files
 * allowed. The open_video tests create a real file in a per-test temporary folder to check size,
 * name and path, and set a media base to check the media URL.
 */
#include "core/commands/page.h"

#include <fstream>

#include "core/deployment.h"
#include "core/testing/router_fixture.h"

namespace ruvo {
namespace {

using PageCommands = testing::RouterFixture;

TEST_F(PageCommands, InviteLinkTakesEightAsciiLettersOrDigitsUnchanged) {
    const std::string origin(deployment::kSiteOrigin);
    // Eight ASCII letters or digits pass unchanged, all zeros included. Seven or nine characters,
    // a hyphen, a space, non-ASCII bytes and "" are all answered "code".
    const std::pair<std::string, std::string> cases[] = {
        {"k7MP2xq9", R"({"ok":true,"url":")" + origin + R"(/j/k7MP2xq9"})"},
        {"00000000", R"({"ok":true,"url":")" + origin + R"(/j/00000000"})"},
        {"K7MP2XQ", R"({"error":"code","ok":false})"},
        {"K7MP2XQ9A", R"({"error":"code","ok":false})"},
        {"K7MP-XQ9", R"({"error":"code","ok":false})"},
        {"K7MP XQ9", R"({"error":"code","ok":false})"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", R"({"error":"code","ok":false})"},  // 4 letters, 8 bytes
        {"", R"({"error":"code","ok":false})"},
    };
    for (const auto& [code, reply] : cases) {
        EXPECT_EQ(call("invite_link", nlohmann::json{{"code", code}}.dump()).result, CallResult::reply(reply)) << code;
    }
}

TEST_F(PageCommands, OpenSiteOpensOnlyTheTwoPages) {
    const std::string origin(deployment::kSiteOrigin);
    EXPECT_EQ(call("open_site", R"({"page":"apoiar"})").result, CallResult::reply("true"));
    EXPECT_EQ(call("open_site", R"({"page":"privacidade"})").result, CallResult::reply("true"));
    // A changed case, a trailing slash, "" and a climbing name answer false and open nothing, as
    // opened_urls below confirms.
    for (const char* page : {"Apoiar", "apoiar/", "", "../x"}) {
        EXPECT_EQ(call("open_site", nlohmann::json{{"page", page}}.dump()).result, CallResult::reply("false"));
    }
    EXPECT_EQ(shell.opened_urls, (std::vector<std::string>{origin + "/apoiar", origin + "/privacidade"}));

    // When the shell declines to open, even a known page answers false.
    shell.open_url_accepts = false;
    EXPECT_EQ(call("open_site", R"({"page":"apoiar"})").result, CallResult::reply("false"));
}

TEST_F(PageCommands, SetFullscreenAsksTheWindowAndAnswersNull) {
    EXPECT_EQ(call("set_fullscreen", R"({"on":true})").result, CallResult::reply("null"));
    EXPECT_EQ(call("set_fullscreen", R"({"on":false})").result, CallResult::reply("null"));
    EXPECT_EQ(shell.fullscreen_requests, (std::vector<bool>{true, false}));
}

TEST_F(PageCommands, OpenVideoAnswersThePickedFileAndAllowsIt) {
    // The folder name carries the process id and the test name, so runs never share it.
    const auto folder =
        std::filesystem::temp_directory_path() / ("ruvo-core-test-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    // A non-ASCII letter, a space and double quotes in the name check how name, path and url carry
    // them.
    const auto video = folder / "fé \"1\".webm";
    std::ofstream(video) << std::string(1234, 'v');
    shell.next_pick = video;
    // With a media base set, open_video's reply has a url; without one, url is null.
    assets.set_media_base("http://127.0.0.1:4000/t0k3n/");
    // The page plays it from the media server: the path percent-encoded as one segment.
    std::string encoded_folder;
    // The expected URL writes each "/" of the folder as %2F and leaves every other character as it
    // is. In the file name, the space becomes %20, each quote becomes %22, and the non-ASCII
    // letter becomes its UTF-8 bytes.
    for (const char c : folder.string()) encoded_folder += c == '/' ? std::string("%2F") : std::string(1, c);
    const std::string url = "http://127.0.0.1:4000/t0k3n/" + encoded_folder + "%2Ff%C3%A9%20%221%22.webm";

    const auto answer = call("open_video");
    EXPECT_EQ(
        answer.result,
        CallResult::reply(
            nlohmann::json{{"path", video.string()}, {"name", "fé \"1\".webm"}, {"size", 1234}, {"url", url}}.dump()));
    EXPECT_EQ(answer.result.text.find(R"({"name":)"), 0u);  // keys in byte order
    EXPECT_TRUE(assets.allows(video));
    // Exactly one dialog was shown, with the video filter's name and extensions.
    ASSERT_EQ(shell.dialogs.size(), 1u);
    EXPECT_EQ(shell.dialogs[0].name, "Vídeos");
    EXPECT_EQ(shell.dialogs[0].extensions, (std::vector<std::string>{"mp4", "m4v", "webm", "mkv", "mov", "ogv"}));
    std::filesystem::remove_all(folder);
}

// Without a media server (it could not listen) there is no address to play from.
TEST_F(PageCommands, OpenVideoWithUnreadableMetadataAnswersSizeZero) {
    // A path that does not exist gives size 0; this fixture sets no media base, so url is null.
    shell.next_pick = "/nonexistent/ruvo/clip.mp4";
    EXPECT_EQ(call("open_video").result,
              CallResult::reply(R"({"name":"clip.mp4","path":"/nonexistent/ruvo/clip.mp4","size":0,"url":null})"));
}

TEST_F(PageCommands, OpenVideoCancelledAnswersNullAndAllowsNothing) {
    shell.next_pick = std::nullopt;
    EXPECT_EQ(call("open_video").result, CallResult::reply("null"));
    // A cancelled pick allows nothing, as the root not being allowed confirms.
    EXPECT_FALSE(assets.allows("/"));
}

}  // namespace
}  // namespace ruvo
