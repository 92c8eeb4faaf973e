#include "core/router.h"

#include <map>
#include <thread>

#include "core/acl.h"
#include "core/commands.h"
#include "core/commands/app.h"
#include "core/commands/page.h"

namespace ruvo {
namespace {

// The commands built so far; the router does not know the others.
const std::map<std::string_view, CommandHandler>& handlers() {
    static const std::map<std::string_view, CommandHandler> table{
        {"ruvo_config", ruvo_config}, {"take_join", take_join}, {"set_fullscreen", set_fullscreen},
        {"invite_link", invite_link}, {"open_site", open_site}, {"open_video", open_video},
    };
    return table;
}

}  // namespace

Router::Router(std::shared_ptr<AppState> state, Shell& shell, AssetScope& assets)
    : state_(std::move(state)), shell_(shell), assets_(assets) {}

Router::~Router() = default;

WorkerPool& Router::workers() {
    std::call_once(workers_started_, [this] {
        workers_ = std::make_unique<WorkerPool>(std::max(1u, std::thread::hardware_concurrency()));
    });
    return *workers_;
}

void Router::invoke(Call call, Completion done) {
    if (!acl_allows(call.webview_label, call.top_level_uri, call.command)) {
        return done(CallResult::refusal(acl_refusal(call.command)));
    }
    const auto handler = handlers().find(call.command);
    const auto spec = find_command(call.command);
    if (handler == handlers().end() || !spec) {
        return done(CallResult::refusal("Command " + call.command + " not found"));
    }
    CommandEnv env{*state_, shell_, assets_, [this](std::function<void()> work) { workers().post(std::move(work)); }};
    if (spec->runs == Runs::on_ui_thread) {
        return handler->second(env, Payload::parse(call.args_json), Resolver(std::move(done)));
    }
    workers().post([env = std::move(env), run = handler->second, args = std::move(call.args_json),
                    done = std::move(done)]() mutable { run(env, Payload::parse(args), Resolver(std::move(done))); });
}

}  // namespace ruvo
