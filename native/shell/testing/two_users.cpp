/*
 * Runs two users' copies of the program against one rooms server and one X server, and follows
 * their page scripts. TwoUsers gives each user's environment and start command, and
 * start_join_link makes a second start that carries a join link. follow reads every player's lines
 * in turn, keeping the step reports, until all are done or no line comes for too long. story then
 * gathers the steps and standard error for a failure's message.
 */
#include "shell/testing/two_users.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace ruvo::testing {

using nlohmann::json;

// home_ is declared before rooms_, so it is built first and home_.path() is ready when rooms_ is
// constructed.
TwoUsers::TwoUsers(const std::string& rooms_binary, std::string program_binary, bool window_manager)
    : rooms_(rooms_binary, home_.path()), display_(window_manager), program_(std::move(program_binary)) {}

std::string TwoUsers::trouble() {
    if (rooms_.url().empty()) return "the rooms server did not start:\n" + rooms_.log();
    if (display_.name().empty()) return "Xvfb did not start";
    return "";
}

std::map<std::string, std::string> TwoUsers::environment(const TempDir& folder, const std::string& instance,
                                                         const std::string& user) const {
    auto env = program_environment(display_, folder, instance + "-" + std::to_string(getpid()));
    env["RUVO_ROOMS"] = rooms_.url();
    env["RUVO_DEV_USER"] = user;
    return env;
}

std::vector<std::string> TwoUsers::command() const {
    return {"/usr/bin/dbus-run-session", "--", program_};
}

Child TwoUsers::start_join_link(std::map<std::string, std::string> env, const std::string& code) const {
    env.erase("RUVO_E2E_SCRIPT");
    std::string link_code = code;
    std::ranges::transform(link_code, link_code.begin(), [](unsigned char c) { return std::tolower(c); });
    auto argv = command();
    argv.push_back("ruvo://join/" + link_code);
    return Child(argv, env);
}

void follow(const std::vector<StepsPlayer*>& players,
            const std::function<void(StepsPlayer&, const std::string& line)>& on_line) {
    const auto all_done = [&] { return std::ranges::all_of(players, &StepsPlayer::done); };
    // heard moves on any line from any player, so only silence from all of them for
    // kHangAfterSilence ends the loop early.
    for (auto heard = Clock::now(); !all_done() && Clock::now() - heard < kHangAfterSilence;) {
        for (StepsPlayer* player : players) {
            if (player->done) continue;
            // A 100 ms wait per player keeps one quiet player from holding up the others.
            const auto line = player->program->read_line(Clock::now() + std::chrono::milliseconds(100));
            if (!line) {
                // No line within the wait counts as done only once the program has exited.
                player->done = !player->program->running();
                continue;
            }
            heard = Clock::now();
            if (*line == "done") player->done = true;
            if (line->starts_with("{\"step\"")) {
                const json step = json::parse(*line);
                // A step reported again replaces its earlier value.
                player->steps[step["step"]] = step["value"];
            }
            on_line(*player, *line);
        }
    }
}

std::string story(const std::vector<StepsPlayer*>& players) {
    std::string out;
    for (const StepsPlayer* player : players) out += player->name + ": " + json(player->steps).dump() + "\n";
    for (StepsPlayer* player : players) out += player->name + " stderr:\n" + player->program->stderr_text() + "\n";
    return out;
}

}  // namespace ruvo::testing
