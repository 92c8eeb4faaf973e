#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>

#include "core/app_state.h"
#include "core/args.h"
#include "core/asset_scope.h"
#include "core/call.h"
#include "core/shell.h"

namespace ruvo {

// What a command may use besides its arguments.
struct CommandEnv {
    AppState& state;
    Shell& shell;
    AssetScope& assets;
    // Runs work on the worker pool, e.g. to continue off ui_thread after a dialog.
    std::function<void(std::function<void()>)> spawn;
    // Runs work that waits a long time on a thread of its own, never on a worker.
    std::function<void(std::function<void()>)> spawn_blocking;
    // Stops when the program ends: long waits give up then.
    std::stop_token ending;
    // The label of the webview that made the call.
    std::string caller = "main";
};

// The refusal of a call whose command failed in a way it could not report itself.
inline constexpr std::string_view kInternalFailure = "internal";

// Settles one call: a reply (written as compact, byte-ordered JSON) or a refusal.
// Move-only; settling consumes it. One dropped unsettled, by a command that forgot it or
// threw, refuses the call with kInternalFailure, so that every call gets one answer.
class Resolver {
public:
    explicit Resolver(Completion done) : done_(std::move(done)) {}
    Resolver(Resolver&& other) noexcept : done_(std::exchange(other.done_, {})) {}
    Resolver& operator=(Resolver&&) = delete;
    ~Resolver();

    void reply(const nlohmann::json& value) &&;
    void refuse(std::string text) &&;

private:
    void settle(CallResult result);

    Completion done_;
};

// Every command: reads its arguments from the payload first, then does its work and settles.
using CommandHandler = void (*)(const CommandEnv& env, const Payload& payload, Resolver resolver);

}  // namespace ruvo
