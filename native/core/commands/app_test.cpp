/*
 * Checks ruvo_config's reply when nothing is set, and that take_join hands out a stored code a
 * single time.
 */
#include "core/commands/app.h"

#include "core/testing/router_fixture.h"

namespace ruvo {
namespace {

using AppCommands = testing::RouterFixture;

TEST_F(AppCommands, RuvoConfigWithNothingSetHasEmptyTextsInKeyOrder) {
    // A state and router of its own, from an empty environment, so that the fixture's settings do
    // not reach the reply.
    auto bare = start_app_state(testing::fixed_env({})).value();
    Router bare_router(bare, shell, assets);
    std::optional<CallResult> result;
    bare_router.invoke({"main", testing::kMainPage, "ruvo_config", "{}"}, [&](CallResult r) { result = r; });
    // Keys come out in byte order, and unset texts are empty strings.
    EXPECT_EQ(result, CallResult::reply(R"({"lab":false,"room":"","src":""})"));
}

TEST_F(AppCommands, TakeJoinAnswersAStoredCodeOnce) {
    EXPECT_EQ(call("take_join").result, CallResult::reply("null"));
    state->pending_join.replace("K7MP2XQ9");
    EXPECT_EQ(call("take_join").result, CallResult::reply(R"("K7MP2XQ9")"));
    EXPECT_EQ(call("take_join").result, CallResult::reply("null"));
    // Taking the code sends no event through the shell.
    EXPECT_TRUE(shell.events.empty());
}

}  // namespace
}  // namespace ruvo
