#include "core/router.h"

#include <exception>
#include <string>
#include <thread>

#include "core/acl.h"
#include "core/log.h"

namespace ruvo {
namespace {

// A handler that throws has its resolver refuse the call as the stack unwinds; here the
// failure is only logged, so that neither ui_thread nor a worker ends with it.
void run_command(const CommandSpec& command, const CommandEnv& env, std::string_view args, Completion done) {
    Resolver resolver(std::move(done));
    try {
        command.handler(env, Payload::parse(args), std::move(resolver));
    } catch (const std::exception& error) {
        log_error("command " + std::string(command.name) + " failed: " + error.what());
    } catch (...) {
        log_error("command " + std::string(command.name) + " failed");
    }
}

// Each sign-in waits on one of these for up to three minutes; more wait in line.
constexpr std::size_t kMaxBlockingThreads = 64;

}  // namespace

Router::Router(std::shared_ptr<AppState> state, Shell& shell, AssetScope& assets, std::span<const CommandSpec> commands)
    : state_(std::move(state)), shell_(shell), assets_(assets), commands_(commands) {}

Router::~Router() {
    ending_.request_stop();
}

WorkerPool& Router::workers() {
    std::call_once(workers_started_, [this] {
        workers_ = std::make_unique<WorkerPool>(std::max(1u, std::thread::hardware_concurrency()));
    });
    return *workers_;
}

WorkerPool& Router::blocking() {
    std::call_once(blocking_started_, [this] { blocking_ = std::make_unique<WorkerPool>(kMaxBlockingThreads); });
    return *blocking_;
}

void Router::invoke(Call call, Completion done) {
    if (!acl_allows(call.webview_label, call.top_level_uri, call.command)) {
        return done(CallResult::refusal(acl_refusal(call.command)));
    }
    // Before the arguments are parsed: that is where a long call costs.
    if (!call_fits(call.webview_label, call.args_json.size()))
        return done(CallResult::refusal(std::string(kCallTooLong)));
    const CommandSpec* command = find_command(commands_, call.command);
    if (!command || !command->handler) {
        return done(CallResult::refusal("Command " + call.command + " not found"));
    }
    CommandEnv env{*state_,
                   shell_,
                   assets_,
                   [this](std::function<void()> work) { workers().post(std::move(work)); },
                   [this](std::function<void()> work) { blocking().post(std::move(work)); },
                   ending_.get_token(),
                   call.webview_label};
    if (command->runs == Runs::on_ui_thread) return run_command(*command, env, call.args_json, std::move(done));
    workers().post([command = *command, env = std::move(env), args = std::move(call.args_json),
                    done = std::move(done)]() mutable { run_command(command, env, args, std::move(done)); });
}

}  // namespace ruvo
