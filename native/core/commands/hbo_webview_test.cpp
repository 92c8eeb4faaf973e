/*
 * Drives the four webview commands through the router fixture against the recording shell. Each
 * test checks the view the shell created, the rects it was placed at in order, its visibility and
 * the addresses it was navigated to. Opening creates one view and later opens reuse it; placing
 * commands sent before any open only answer null.
 */
#include "core/commands/hbo_webview.h"

#include "core/testing/router_fixture.h"

namespace ruvo {
namespace {

using StreamingWebview = testing::RouterFixture;

const std::string kOk = R"({"ok":true})";
const std::string kUrlError = R"({"error":"url","ok":false})";

TEST_F(StreamingWebview, PlacingCommandsBeforeOpenDoNothingAndAnswerNull) {
    EXPECT_EQ(call("hbo_bounds", R"({"rect":[1,2,3,4]})").result, CallResult::reply("null"));
    EXPECT_EQ(call("hbo_show", R"({"rect":[1,2,3,4]})").result, CallResult::reply("null"));
    EXPECT_EQ(call("hbo_hide").result, CallResult::reply("null"));
    // Placing commands never create a view.
    EXPECT_FALSE(shell.streaming_view);
    EXPECT_EQ(shell.streaming_view_creations, 0);
}

TEST_F(StreamingWebview, OpenCreatesOnceThenNavigatesPlacesAndShows) {
    EXPECT_EQ(
        call("hbo_open", R"({"url":"https://play.max.com/","rect":{"x":10,"y":20,"width":640,"height":360,"z":1}})")
            .result,
        CallResult::reply(kOk));
    ASSERT_TRUE(shell.streaming_view);
    EXPECT_EQ(shell.streaming_view->rects, (std::vector<Rect>{{10, 20, 640, 360}}));

    call("hbo_hide");
    EXPECT_FALSE(shell.streaming_view->visible);
    call("hbo_bounds", R"({"rect":[0,0,100,50]})");
    EXPECT_FALSE(shell.streaming_view->visible);  // placing does not show
    // Rect numbers are kept as given: negative, written with an exponent, zero or fractional.
    call("hbo_show", R"({"rect":[-5,1e3,0,1.5]})");
    EXPECT_TRUE(shell.streaming_view->visible);

    call("hbo_hide");
    // The same address again still navigates: a reload of the streaming page.
    EXPECT_EQ(call("hbo_open", R"({"url":"https://play.max.com/","rect":[1,2,3,4]})").result, CallResult::reply(kOk));
    // The second open reused the view instead of creating another one.
    EXPECT_EQ(shell.streaming_view_creations, 1);
    EXPECT_TRUE(shell.streaming_view->visible);
    EXPECT_EQ(shell.streaming_view->addresses,
              (std::vector<std::string>{"https://play.max.com/", "https://play.max.com/"}));
    // Every placement is recorded in order, including the one made by the second open.
    EXPECT_EQ(shell.streaming_view->rects,
              (std::vector<Rect>{{10, 20, 640, 360}, {0, 0, 100, 50}, {-5, 1000, 0, 1.5}, {1, 2, 3, 4}}));
}

TEST_F(StreamingWebview, OpenRefusesAddressesOffTheServiceAndChangesNothing) {
    // Plain http, a host that merely ends in the same letters, other schemes, text that is not a
    // URL, and "" are all answered "url".
    for (const char* url : {"http://play.max.com/", "https://evilmax.com/", "about:blank", "not a url", ""}) {
        EXPECT_EQ(call("hbo_open", nlohmann::json{{"url", url}, {"rect", {0, 0, 1, 1}}}.dump()).result,
                  CallResult::reply(kUrlError))
            << url;
    }
    EXPECT_EQ(shell.streaming_view_creations, 0);
}

TEST_F(StreamingWebview, AFailedCreationAnswersTheShellsTextAndLeavesNoView) {
    // create_failure makes the shell's creation fail with this text.
    shell.create_failure = "window";
    EXPECT_EQ(call("hbo_open", R"({"url":"https://max.com/","rect":[0,0,1,1]})").result,
              CallResult::reply(R"({"error":"window","ok":false})"));
    EXPECT_FALSE(shell.streaming_view);
}

TEST_F(StreamingWebview, RectsInEitherFormAndTheirRefusals) {
    // A rect is accepted either as an object with numeric x, y, width and height, or as an array
    // of exactly four numbers. A duplicate key, a string member, a missing member or any other
    // kind is refused.
    const std::pair<std::string, bool> cases[] = {
        {R"({"x":10,"y":20,"width":640,"height":360})", true},
        {R"([10,20,640,360])", true},
        {R"([10,20,640])", false},
        {R"([10,20,640,360,1])", false},
        {R"({"x":10,"y":20,"width":640})", false},
        {R"({"x":10,"y":20,"width":640,"height":"360"})", false},
        {R"({"x":1,"x":10,"y":20,"width":640,"height":360})", false},
        {R"("10,20,640,360")", false},
        {R"(null)", false},
    };
    for (const auto& [rect, accepted] : cases) {
        const auto answer = call("hbo_bounds", R"({"rect":)" + rect + "}");
        EXPECT_EQ(!answer.result.refused, accepted) << rect << " " << answer.result.text;
        if (!accepted) {
            EXPECT_NE(answer.result.text.find("invalid args `rect`"), std::string::npos) << rect;
        }
    }
    // hbo_hide reads no arguments, so an empty object is answered like no payload.
    EXPECT_TRUE(call("hbo_hide", R"({})").result == CallResult::reply("null"));
    EXPECT_TRUE(call("hbo_open", R"({"rect":[0,0,1,1]})").result.refused);  // url missing
}

}  // namespace
}  // namespace ruvo
