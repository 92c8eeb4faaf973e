// Two users on one machine, each in the real program (ruvo-e2e) with its own development user,
// become friends through the real `people` command and the real rooms server: one sends a
// request with the other's friend code, the other accepts it, the first invites the second from
// a room's panel, and the second enters that room from the invitation card. Driven from inside
// both pages by two-friends-page.js.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "shell/testing/page_script.h"
#include "shell/testing/two_users.h"

namespace ruvo::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

TEST(TwoFriends, RequestAcceptInviteAndJoinFromTheCard) {
    TwoUsers users(RUVO_ROOMS_BINARY, RUVO_E2E_BINARY, /*window_manager=*/false);
    ASSERT_EQ(users.trouble(), "");

    StepsPlayer asker("asker"), friend_("friend");
    for (const auto& [player, user] : {std::pair{&asker, "f1:Ana"}, std::pair{&friend_, "f2:Bia"}}) {
        player->env = users.environment(player->folder, "friends-" + player->name, user);
        player->env["RUVO_MULTI"] = "1";
        player->env["RUVO_E2E_SCRIPT"] =
            page_script(users.home(), player->name + ".js", {{"role", player->name}}, RUVO_TWO_FRIENDS_PAGE_SCRIPT);
        player->program.emplace(users.command(), player->env, Input::held_open);
    }

    bool code_told = false;
    follow({&asker, &friend_}, [&](StepsPlayer& player, const std::string& line) {
        // The friend's code goes to the asker as a person would say it, once the asker listens.
        if (line.starts_with("{\"step\"") && !code_told && asker.steps.contains("listening") &&
            friend_.steps["code"].is_string())
            code_told = asker.program->write_line(friend_.steps["code"].get<std::string>());
        // The asker stays in the room until the friend has seen both there.
        if (line == "done" && &player == &friend_) asker.program->write_line("friend-done");
    });
    ASSERT_TRUE(asker.done && friend_.done) << story({&asker, &friend_});
    EXPECT_FALSE(asker.steps.contains("failure")) << asker.steps["failure"];
    EXPECT_FALSE(friend_.steps.contains("failure")) << friend_.steps["failure"];

    EXPECT_EQ(asker.steps["asked"], "Pedido enviado");
    EXPECT_EQ(friend_.steps["friends"], json::array({"Ana"}));
    EXPECT_EQ(asker.steps["friends"], json::array({"Bia"}));
    EXPECT_EQ(asker.steps["invited"]["notice"], "Convite enviado para Bia") << asker.steps["invited"];
    EXPECT_EQ(friend_.steps["card"], "Anachamou para Sessão dos amigos");
    const json room = asker.steps["invited"]["room"];
    ASSERT_TRUE(room.is_string());
    EXPECT_EQ(friend_.steps["joined"]["code"], room) << friend_.steps["joined"];
    EXPECT_EQ(friend_.steps["joined"]["people"].size(), 2u) << friend_.steps["joined"];
    EXPECT_EQ(asker.steps["together"].size(), 2u) << asker.steps["together"];

    EXPECT_EQ(asker.program->wait(Clock::now() + seconds(60)), 0);
    EXPECT_EQ(friend_.program->wait(Clock::now() + seconds(60)), 0);
}

}  // namespace
}  // namespace ruvo::testing
