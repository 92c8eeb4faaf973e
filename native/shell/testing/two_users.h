#pragma once

// Two users on one machine, each in the real program (ruvo-e2e), in rooms of the real rooms
// server: what every such test sets up the same way.

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/testing/process.h"
#include "shell/testing/rooms_server.h"

namespace ruvo::testing {

// The rooms server in development mode and an X server of the test's own (with a window manager
// when asked: full screen and minimum sizes need one), and how each user's program starts there.
class TwoUsers {
public:
    TwoUsers(const std::string& rooms_binary, std::string program_binary, bool window_manager);
    // Empty once the rooms server and the X server are up; otherwise what did not start.
    std::string trouble();
    // A folder of the test's own, for its files (the rooms server's database is there too).
    const TempDir& home() const { return home_; }

    // The environment of a user's program: the folders of `folder`, this display and rooms
    // server, `user` ("uid:Name") as the development user, and `instance` in the single-instance
    // name, with this test's process id so that parallel runs do not meet.
    std::map<std::string, std::string> environment(const TempDir& folder, const std::string& instance,
                                                   const std::string& user) const;
    // The program as a desktop session starts it: under a session bus of its own.
    std::vector<std::string> command() const;
    // A second start with a room's join link, as the desktop makes it from a user's environment
    // (without the page script): it hands the link to the user's running program and ends.
    Child start_join_link(std::map<std::string, std::string> env, const std::string& code) const;
    // Ends the rooms server as the first member's script does when its window closes.
    void stop_rooms() { rooms_.stop(); }

private:
    TempDir home_;
    RoomsServer rooms_;
    VirtualDisplay display_;
    std::string program_;
};

// A user's program whose page script reports its steps as lines {"step": name, "value": v} and
// ends with the line "done".
struct StepsPlayer {
    explicit StepsPlayer(std::string role) : name(std::move(role)) {}

    std::string name;
    TempDir folder;
    std::map<std::string, std::string> env;
    std::optional<Child> program;
    std::map<std::string, nlohmann::json> steps;
    bool done = false;
};

// Reads the players' lines until each has said "done" or ended, however long a loaded machine
// takes. Only a hang ends it before: no line from any of them for kHangAfterSilence, longer than
// any wait of the page scripts (page-kit.js's `until` gives up, and says so, after 90 s of its
// pauses). Each line goes to `on_line` after its step is kept.
inline constexpr std::chrono::seconds kHangAfterSilence{240};
void follow(const std::vector<StepsPlayer*>& players,
            const std::function<void(StepsPlayer&, const std::string& line)>& on_line);

// Each player's steps, then each one's standard error: for a failure's message.
std::string story(const std::vector<StepsPlayer*>& players);

}  // namespace ruvo::testing
