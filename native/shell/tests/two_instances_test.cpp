// Two users on one machine, each in the real program (ruvo-e2e) with its own development user,
// meet in a room of the real rooms server: one creates it, the other joins by its code, they
// chat, and a join link started as a second program takes the guest back into the room
// through the running instance; when the rooms server then ends, both rooms say so. Driven from
// inside both pages by two-instances-page.js.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/testing/page_script.h"
#include "shell/testing/two_users.h"

namespace ruvo::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

bool holds_line(const json& lines, const std::string& text) {
    return lines.is_array() && std::ranges::any_of(lines, [&text](const json& line) {
               return line.is_string() && line.get<std::string>().find(text) != std::string::npos;
           });
}

bool names(const json& people, const std::string& name) {
    return people.is_array() && people.size() == 2 && holds_line(people, name);
}

TEST(TwoInstances, CreateJoinByCodeChatAndComeBackByALinkThroughTheRunningProgram) {
    TwoUsers users(RUVO_ROOMS_BINARY, RUVO_E2E_BINARY, /*window_manager=*/false);
    ASSERT_EQ(users.trouble(), "");

    const std::string title = "Sessão a dois " + std::to_string(getpid());
    StepsPlayer host("host"), guest("guest");
    for (const auto& [player, user] : {std::pair{&host, "u1:Ana"}, std::pair{&guest, "u2:Bia"}}) {
        player->env = users.environment(player->folder, "two-" + player->name, user);
        player->env["RUVO_E2E_SCRIPT"] =
            page_script(users.home(), player->name + ".js", {{"role", player->name}, {"title", title}},
                        RUVO_TWO_INSTANCES_PAGE_SCRIPT);
    }
    // The host runs as an instance of its own; the guest's program is the one a link reaches.
    host.env["RUVO_MULTI"] = "1";
    for (StepsPlayer* player : {&host, &guest}) player->program.emplace(users.command(), player->env);

    std::optional<int> link_start_exit;
    int in_room = 0;
    follow({&host, &guest}, [&](StepsPlayer& player, const std::string& line) {
        if (line == "left" && &player == &guest) {
            // A second start of the guest's program with the link, as the desktop would.
            Child link_start = users.start_join_link(guest.env, guest.steps["joined"].get<std::string>());
            link_start_exit = link_start.wait(Clock::now() + seconds(60));
        }
        if (line == "in-room" && ++in_room == 2) users.stop_rooms();
    });
    ASSERT_TRUE(host.done && guest.done) << story({&host, &guest});
    EXPECT_FALSE(host.steps.contains("failure")) << host.steps["failure"];
    EXPECT_FALSE(guest.steps.contains("failure")) << guest.steps["failure"];

    const json code = host.steps["created"];
    ASSERT_TRUE(code.is_string());
    EXPECT_EQ(guest.steps["joined"], code);
    EXPECT_TRUE(names(host.steps["together"], "Bia")) << host.steps["together"];
    EXPECT_TRUE(names(guest.steps["together"], "Ana")) << guest.steps["together"];
    EXPECT_TRUE(holds_line(host.steps["heard"], "oi, aqui é a Bia")) << host.steps["heard"];
    EXPECT_TRUE(holds_line(guest.steps["heard"], "oi Bia, bem-vinda")) << guest.steps["heard"];

    EXPECT_TRUE(host.steps["alone"].is_array() && host.steps["alone"].size() == 1) << host.steps["alone"];
    EXPECT_EQ(link_start_exit, 0) << "the link's start hands its command line over and ends";
    EXPECT_EQ(guest.steps["back"]["code"], code) << guest.steps["back"];
    EXPECT_TRUE(names(guest.steps["back"]["people"], "Ana")) << guest.steps["back"];
    EXPECT_TRUE(holds_line(host.steps["heard"], "voltei pelo convite")) << host.steps["heard"];

    // When the server that the first member's script started goes with her window, each room
    // says so at once: it learns it from the socket's close. A page that waited for its silence
    // limit (25 s: the server answers its steady ping every 15 s) drops its socket unheard first.
    for (StepsPlayer* player : {&host, &guest}) {
        const json& gone = player->steps["server-gone"];
        EXPECT_TRUE(holds_line(gone["people"], player == &host ? "Ana" : "Bia")) << player->name << ": " << gone;
        EXPECT_EQ(gone["droppedUnheard"], 0) << player->name << ": " << gone;
    }

    EXPECT_EQ(host.program->wait(Clock::now() + seconds(60)), 0);
    EXPECT_EQ(guest.program->wait(Clock::now() + seconds(60)), 0);
}

}  // namespace
}  // namespace ruvo::testing
