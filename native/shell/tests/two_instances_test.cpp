// Two users on one machine, each in the real program (ruvo-e2e) with its own development user,
// meet in a room of the real rooms server: one creates it, the other joins by its code, they
// chat, and a join link started as a second program takes the guest back into the room
// through the running instance. Driven from inside both pages by two-instances-page.js.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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
    std::map<std::string, std::string> env;
    std::optional<Child> program;
    std::map<std::string, json> steps;
    bool done = false;
};

bool holds_line(const json& lines, const std::string& text) {
    return lines.is_array() && std::ranges::any_of(lines, [&text](const json& line) {
               return line.is_string() && line.get<std::string>().find(text) != std::string::npos;
           });
}

bool names(const json& people, const std::string& name) {
    return people.is_array() && people.size() == 2 && holds_line(people, name);
}

TEST(TwoInstances, CreateJoinByCodeChatAndComeBackByALinkThroughTheRunningProgram) {
    const TempDir home;
    RoomsServer rooms(RUVO_ROOMS_BIN, home.path());
    ASSERT_FALSE(rooms.url().empty()) << rooms.log();
    const VirtualDisplay display(/*window_manager=*/false);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";

    const std::string title = "Sessão a dois " + std::to_string(getpid());
    std::ostringstream script_text;
    script_text << std::ifstream(RUVO_TWO_INSTANCES_PAGE_SCRIPT).rdbuf();
    Player host, guest;
    const TempDir host_home, guest_home;
    const std::tuple<Player*, const char*, const TempDir*> roles[] = {{&host, "host", &host_home},
                                                                      {&guest, "guest", &guest_home}};
    for (const auto& [player, role, folder] : roles) {
        player->env =
            program_environment(display.name(), *folder, std::string("two-") + role + "-" + std::to_string(getpid()));
        player->env["RUVO_ROOMS"] = rooms.url();
        player->env["RUVO_DEV_USER"] = std::string(role) == "host" ? "u1:Ana" : "u2:Bia";
        const std::string script = home.path() + "/" + role + ".js";
        std::ofstream(script) << "window.e2e = " << json({{"role", role}, {"title", title}}).dump() << ";\n"
                              << script_text.str();
        player->env["RUVO_E2E_SCRIPT"] = script;
    }
    // The host runs as an instance of its own; the guest's program is the one a link reaches.
    host.env["RUVO_MULTI"] = "1";
    for (Player* player : {&host, &guest})
        player->program.emplace(std::vector<std::string>{"/usr/bin/dbus-run-session", "--", RUVO_E2E_BINARY},
                                player->env);

    std::optional<int> link_start_exit;
    const auto deadline = Clock::now() + seconds(240);
    while (!(host.done && guest.done) && Clock::now() < deadline) {
        for (Player* player : {&host, &guest}) {
            if (player->done) continue;
            const auto line = player->program->read_line(Clock::now() + milliseconds(100));
            if (!line) {
                player->done = !player->program->running();
                continue;
            }
            if (*line == "done") player->done = true;
            if (line->starts_with("{\"step\"")) {
                const json step = json::parse(*line);
                player->steps[step["step"]] = step["value"];
            }
            if (*line == "left" && player == &guest) {
                // A second start of the guest's program with the link, as the desktop would.
                auto env = guest.env;
                env.erase("RUVO_E2E_SCRIPT");
                std::string code = guest.steps["joined"].get<std::string>();
                std::ranges::transform(code, code.begin(), [](unsigned char c) { return std::tolower(c); });
                Child link_start({"/usr/bin/dbus-run-session", "--", RUVO_E2E_BINARY, "ruvo://join/" + code}, env);
                link_start_exit = link_start.wait(Clock::now() + seconds(60));
            }
        }
    }
    ASSERT_TRUE(host.done && guest.done) << "host: " << json(host.steps).dump()
                                         << "\nguest: " << json(guest.steps).dump() << "\nhost stderr:\n"
                                         << host.program->stderr_text() << "\nguest stderr:\n"
                                         << guest.program->stderr_text();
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

    EXPECT_EQ(host.program->wait(Clock::now() + seconds(20)), 0);
    EXPECT_EQ(guest.program->wait(Clock::now() + seconds(20)), 0);
}

}  // namespace
}  // namespace ruvo::testing
