#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/commands/command.h"

namespace ruvo {

// The small native services of the page in "main".
void set_fullscreen(const CommandEnv& env, const Payload& payload, Resolver resolver);
void invite_link(const CommandEnv& env, const Payload& payload, Resolver resolver);
void open_site(const CommandEnv& env, const Payload& payload, Resolver resolver);
void open_video(const CommandEnv& env, const Payload& payload, Resolver resolver);

// The rules behind them.
std::optional<std::string> invite_url(std::string_view code);     // none when the code breaks the rule
std::optional<std::string> site_page_url(std::string_view page);  // none for pages other than the two
FileFilter video_filter();

}  // namespace ruvo
