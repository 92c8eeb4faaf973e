#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "core/shell.h"

namespace ruvo {

inline constexpr std::string_view kJoinCodeAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::string_view kJoinEvent = "ruvo-join";

// The room code of the first URL that is a join link ("ruvo://join/CODE" and its forms),
// upper-cased; none when no URL gives one. URLs that do not parse are skipped.
std::optional<std::string> join_code_from_urls(std::span<const std::string> urls);

// The link a command line carries: exactly one argument after the program path, parsing as
// an absolute URL with the deep-link scheme. `args` holds the program path first.
std::optional<std::string> link_from_args(std::span<const std::string> args);

// At the first turn of the event loop: a join link the program was started with becomes the
// pending join; no event is sent, the page asks with take_join.
void setup_deep_links(AppState& state, std::span<const std::string> process_args);

// A link opened while the program runs: store its code as the pending join, tell the page
// with "ruvo-join", then restore and focus "main". A list without a join code does nothing.
void on_deep_link_open(AppState& state, Shell& shell, std::span<const std::string> urls);

// A second start forwarded its command line (program path first): handle its link, then
// restore and focus "main" in any case. On ui_thread.
void on_second_instance(AppState& state, Shell& shell, std::span<const std::string> args);

}  // namespace ruvo
