#pragma once

// The program's start, in its fixed order: the state from the environment, the loopback media
// server (the page's policy names its port), the application context on a thread of its own,
// the single-instance rule, the toolkit, then window "main" and the deep links at the first
// turn of the event loop, which runs until the window closes.

#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "core/app_state.h"

namespace ruvo::gtk {

class GtkShell;

// What only test builds set: the shipped program takes nothing but its command line.
struct StartHooks {
    // Added to the single-instance name, so that tests running side by side do not meet.
    std::string instance_suffix;
    // Adjusts the state right after it was made, e.g. to point at a local identity service.
    std::function<void(AppState& state)> on_state;
    // Runs on ui_thread once window "main" is open; `close` closes it as the user would.
    std::function<void(GtkShell& shell, WebKitWebView* main_view, std::function<void()> close)> on_main_open;
};

// Never returns: ends the process with 0 when the window closes, 0 for a forwarded second
// start, and 101 after writing a stop text to the standard error stream.
[[noreturn]] void run_program(int argc, char** argv, const StartHooks& hooks = {});

}  // namespace ruvo::gtk
