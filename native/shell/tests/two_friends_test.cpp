// Two users on one machine, each in the real program (ruvo-e2e) with its own development user,
// become friends through the real `people` command and the real rooms server: one sends a
// request with the other's friend code, the other accepts it, the first invites the second from
// a room's panel, and the second enters that room from the invitation card. Driven from inside
// both pages by two-friends-page.js.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>

#include "shell/testing/process.h"
#include "shell/testing/rooms_server.h"

namespace ruvo::testing {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct Player {
    std::optional<Child> program;
    std::map<std::string, json> steps;
    bool done = false;
};

TEST(TwoFriends, RequestAcceptInviteAndJoinFromTheCard) {
    const TempDir home;
    RoomsServer rooms(RUVO_ROOMS_BIN, home.path());
    ASSERT_FALSE(rooms.url().empty()) << rooms.log();
    const VirtualDisplay display(/*window_manager=*/false);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";

    std::ostringstream script_text;
    script_text << std::ifstream(RUVO_TWO_FRIENDS_PAGE_SCRIPT).rdbuf();
    Player asker, friend_;
    const TempDir asker_home, friend_home;
    const std::tuple<Player*, const char*, const char*, const TempDir*> roles[] = {
        {&asker, "asker", "f1:Ana", &asker_home}, {&friend_, "friend", "f2:Bia", &friend_home}};
    for (const auto& [player, role, user, folder] : roles) {
        auto env = program_environment(display.name(), *folder,
                                       std::string("friends-") + role + "-" + std::to_string(getpid()));
        env["RUVO_ROOMS"] = rooms.url();
        env["RUVO_DEV_USER"] = user;
        env["RUVO_MULTI"] = "1";
        const std::string script = home.path() + "/" + role + ".js";
        std::ofstream(script) << "window.e2e = " << json({{"role", role}}).dump() << ";\n" << script_text.str();
        env["RUVO_E2E_SCRIPT"] = script;
        player->program.emplace(std::vector<std::string>{"/usr/bin/dbus-run-session", "--", RUVO_E2E_BINARY}, env,
                                Input::held_open);
    }

    bool code_told = false;
    const auto deadline = Clock::now() + seconds(240);
    while (!(asker.done && friend_.done) && Clock::now() < deadline) {
        for (Player* player : {&asker, &friend_}) {
            if (player->done) continue;
            const auto line = player->program->read_line(Clock::now() + milliseconds(100));
            if (!line) {
                player->done = !player->program->running();
                continue;
            }
            if (line->starts_with("{\"step\"")) {
                const json step = json::parse(*line);
                player->steps[step["step"]] = step["value"];
                // The friend's code goes to the asker as a person would say it, once the asker listens.
                if (!code_told && asker.steps.contains("listening") && friend_.steps["code"].is_string())
                    code_told = asker.program->write_line(friend_.steps["code"].get<std::string>());
            }
            if (*line == "done") {
                player->done = true;
                // The asker stays in the room until the friend has seen both there.
                if (player == &friend_) asker.program->write_line("friend-done");
            }
        }
    }
    ASSERT_TRUE(asker.done && friend_.done)
        << "asker: " << json(asker.steps).dump() << "\nfriend: " << json(friend_.steps).dump() << "\nasker stderr:\n"
        << asker.program->stderr_text() << "\nfriend stderr:\n"
        << friend_.program->stderr_text();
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

    EXPECT_EQ(asker.program->wait(Clock::now() + seconds(20)), 0);
    EXPECT_EQ(friend_.program->wait(Clock::now() + seconds(20)), 0);
}

}  // namespace
}  // namespace ruvo::testing
