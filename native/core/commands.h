#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/commands/app.h"
#include "core/commands/command.h"
#include "core/commands/create_room.h"
#include "core/commands/delete_account.h"
#include "core/commands/hbo_player.h"
#include "core/commands/hbo_webview.h"
#include "core/commands/page.h"
#include "core/commands/people.h"
#include "core/commands/pick_profile_image.h"
#include "core/commands/public_rooms.h"
#include "core/commands/report_room.h"
#include "core/commands/room_settings.h"
#include "core/commands/sign_in.h"
#include "core/commands/sign_out.h"
#include "core/commands/ticket.h"
#include "core/commands/upload_profile_image.h"
#include "core/commands/whoami.h"

namespace ruvo {

enum class Runs {
    on_ui_thread,  // inline, inside the router's call
    on_worker,     // as a task on the worker pool
};

struct CommandSpec {
    std::string_view name;
    Runs runs;
    CommandHandler handler = nullptr;  // none yet: the call is refused as not found
};

// Every command of the program: where it runs and the code that answers it. A new command
// is one entry here and one file under commands/.
inline constexpr std::array<CommandSpec, 24> kCommands{{
    {"ruvo_config", Runs::on_ui_thread, ruvo_config},
    {"take_join", Runs::on_ui_thread, take_join},
    {"whoami", Runs::on_worker, whoami},
    {"sign_in", Runs::on_worker, sign_in},
    {"sign_out", Runs::on_worker, sign_out},
    {"delete_account", Runs::on_worker, delete_account},
    {"create_room", Runs::on_worker, create_room},
    {"ticket", Runs::on_worker, ticket},
    {"public_rooms", Runs::on_worker, public_rooms},
    {"report_room", Runs::on_worker, report_room},
    {"room_settings", Runs::on_worker, room_settings},
    {"people", Runs::on_worker, people},
    {"pick_profile_image", Runs::on_worker, pick_profile_image},
    {"upload_profile_image", Runs::on_worker, upload_profile_image},
    {"hbo_open", Runs::on_worker, hbo_open},
    {"hbo_bounds", Runs::on_ui_thread, hbo_bounds},
    {"hbo_show", Runs::on_ui_thread, hbo_show},
    {"hbo_hide", Runs::on_ui_thread, hbo_hide},
    {"hbo_cmd", Runs::on_ui_thread, hbo_cmd},
    {"hbo_report", Runs::on_ui_thread, hbo_report},
    {"set_fullscreen", Runs::on_ui_thread, set_fullscreen},
    {"invite_link", Runs::on_ui_thread, invite_link},
    {"open_site", Runs::on_ui_thread, open_site},
    {"open_video", Runs::on_worker, open_video},
}};

// The streaming service's page calls this one; the page in "main" calls all the others.
inline constexpr std::string_view kStreamingPageCommand = "hbo_report";

// The entry of this name in the table, or null.
const CommandSpec* find_command(std::span<const CommandSpec> commands, std::string_view name);

}  // namespace ruvo
