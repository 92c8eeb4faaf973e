#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ruvo {

enum class Runs {
    on_ui_thread,  // inline, inside the router's call
    on_worker,     // as a task on the worker pool
};

struct CommandSpec {
    std::string_view name;
    Runs runs;
};

// Every command of the program, with where it runs.
inline constexpr std::array<CommandSpec, 24> kCommands{{
    {"ruvo_config", Runs::on_ui_thread},
    {"take_join", Runs::on_ui_thread},
    {"whoami", Runs::on_worker},
    {"sign_in", Runs::on_worker},
    {"sign_out", Runs::on_worker},
    {"delete_account", Runs::on_worker},
    {"create_room", Runs::on_worker},
    {"ticket", Runs::on_worker},
    {"public_rooms", Runs::on_worker},
    {"report_room", Runs::on_worker},
    {"room_settings", Runs::on_worker},
    {"people", Runs::on_worker},
    {"pick_profile_image", Runs::on_worker},
    {"upload_profile_image", Runs::on_worker},
    {"hbo_open", Runs::on_worker},
    {"hbo_bounds", Runs::on_ui_thread},
    {"hbo_show", Runs::on_ui_thread},
    {"hbo_hide", Runs::on_ui_thread},
    {"hbo_cmd", Runs::on_ui_thread},
    {"hbo_report", Runs::on_ui_thread},
    {"set_fullscreen", Runs::on_ui_thread},
    {"invite_link", Runs::on_ui_thread},
    {"open_site", Runs::on_ui_thread},
    {"open_video", Runs::on_worker},
}};

// The streaming service's page calls this one; the page in "main" calls all the others.
inline constexpr std::string_view kStreamingPageCommand = "hbo_report";

std::optional<CommandSpec> find_command(std::string_view name);

}  // namespace ruvo
