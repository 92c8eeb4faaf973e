#pragma once

#include <functional>
#include <nlohmann/json.hpp>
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
};

// Settles one call: a reply (written as compact, byte-ordered JSON) or a refusal.
// Move-only; settling consumes it.
class Resolver {
public:
    explicit Resolver(Completion done) : done_(std::move(done)) {}
    Resolver(Resolver&&) = default;
    Resolver& operator=(Resolver&&) = default;

    void reply(const nlohmann::json& value) &&;
    void refuse(std::string text) &&;

private:
    Completion done_;
};

// Every command: reads its arguments from the payload first, then does its work and settles.
using CommandHandler = void (*)(const CommandEnv& env, const Payload& payload, Resolver resolver);

}  // namespace ruvo
