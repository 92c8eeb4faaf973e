#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/commands/command.h"

namespace ruvo {

// The streaming service's player: commands from the page into the bridge script of "hbo",
// and the bridge's reports back to the page as "hbo-state".
void hbo_cmd(const CommandEnv& env, const Payload& payload, Resolver resolver);
void hbo_report(const CommandEnv& env, const Payload& payload, Resolver resolver);

// The script that hands one player action to the bridge; nullopt when the action is unknown
// or its value breaks the action's rule.
std::optional<std::string> player_script(std::string_view action, std::optional<double> value);

// The shortest decimal that reads back as the same double, never with an exponent.
std::string shortest_decimal(double value);

// Where the bridge's diagnostics go: the program's own folder in the user's data folder.
std::optional<std::filesystem::path> diagnostics_file();

}  // namespace ruvo
