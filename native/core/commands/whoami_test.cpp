/*
 * Tests whoami and sign_out with the account fixture, and the development user set by
 * RUVO_DEV_USER, for whom sign-in opens no browser and the identity service is never asked.
 */
#include "core/commands/whoami.h"

#include <gtest/gtest.h>

#include "core/testing/account_fixture.h"

namespace ruvo {
namespace {

using namespace std::chrono_literals;
using testing::AccountCommands;
using testing::LoopbackHttpServer;

TEST_F(AccountCommands, WhoamiAndSignOut) {
    EXPECT_EQ(reply("whoami"), R"({"dev":false,"name":"Ana","uid":"u1"})");
    // sign_out also removes the stored secret.
    EXPECT_EQ(reply("sign_out"), "true");
    EXPECT_EQ(reply("whoami"), "null");
    EXPECT_FALSE(identity.store->secret());

    // A stored entry without a session is still deleted, and none of these calls reach the
    // identity or rooms servers.
    identity.store->write("left over");
    EXPECT_EQ(reply("sign_out"), "true");
    EXPECT_FALSE(identity.store->secret());
    EXPECT_EQ(identity.requests() + rooms.heads().size(), 0u);
}

TEST_F(AccountCommands, TheDevelopmentUser) {
    // A new state built with RUVO_DEV_USER "7:Dev" gives uid dev-7 and name Dev; SetUp runs again
    // over that state.
    state = start_app_state(testing::fixed_env({{"RUVO_ROOMS", rooms.url("")}, {"RUVO_DEV_USER", "7:Dev"}})).value();
    SetUp();
    Router dev_router(state, shell, assets);
    auto dev_call = [&](const std::string& command) {
        std::optional<CallResult> result;
        // The answer is posted to the UI thread before it is stored, so result is written and read
        // only there.
        dev_router.invoke({"main", testing::kMainPage, command, "{}"},
                          [&](CallResult r) { shell.post_to_ui([&, r] { result = r; }); });
        shell.run_ui_until([&] { return result.has_value(); });
        return result.value_or(CallResult::refusal("no answer")).text;
    };
    EXPECT_EQ(dev_call("whoami"), R"({"dev":true,"name":"Dev","uid":"dev-7"})");
    EXPECT_EQ(dev_call("sign_in"), R"({"ok":true,"user":{"dev":true,"name":"Dev","uid":"dev-7"}})");
    EXPECT_TRUE(shell.opened_urls.empty());
    EXPECT_EQ(dev_call("delete_account"), R"({"ok":true})");
    // The rooms server receives "dev:7:Dev" as the bearer token.
    EXPECT_NE(rooms.heads().at(0).find("Authorization: Bearer dev:7:Dev\r\n"), std::string::npos);
    EXPECT_EQ(identity.requests(), 0u);
    EXPECT_FALSE(identity.store->secret());
    // sign_out does not remove the development user: whoami still answers it.
    EXPECT_EQ(dev_call("sign_out"), "true");
    EXPECT_EQ(dev_call("whoami"), R"({"dev":true,"name":"Dev","uid":"dev-7"})");
}

}  // namespace
}  // namespace ruvo
