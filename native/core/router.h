#pragma once

#include <memory>
#include <mutex>
#include <stop_token>

#include "core/app_state.h"
#include "core/asset_scope.h"
#include "core/call.h"
#include "core/commands.h"
#include "core/shell.h"
#include "core/worker_pool.h"

namespace ruvo {

// Checks each call against the access control, then runs the command: synchronous ones
// inline, asynchronous ones on a worker pool (up to one thread per logical processor, started
// as calls need them); long waits go to a pool of their own. Every call gets exactly one answer: a command that throws
// is logged and refused, and the program goes on. The state, shell and asset scope outlive the router; destroying it
// waits for the tasks already started.
class Router {
public:
    Router(std::shared_ptr<AppState> state, Shell& shell, AssetScope& assets,
           std::span<const CommandSpec> commands = kCommands);
    ~Router();

    // On ui_thread only; never blocks.
    void invoke(Call call, Completion done);

private:
    WorkerPool& workers();
    WorkerPool& blocking();

    std::shared_ptr<AppState> state_;
    Shell& shell_;
    AssetScope& assets_;
    std::span<const CommandSpec> commands_;
    // Stopped as the router ends, before its pools: a sign-in's wait for the browser then gives
    // up at once instead of holding the end of the program for up to three minutes.
    std::stop_source ending_;
    // The blocking pool ends first, as it is declared last: a long wait there (a sign-in) hands
    // its end to a worker, so the workers must still take tasks while it finishes. Nothing on a
    // worker waits on the blocking pool; waits start from ui_thread.
    std::once_flag workers_started_;
    std::unique_ptr<WorkerPool> workers_;
    std::once_flag blocking_started_;
    std::unique_ptr<WorkerPool> blocking_;
};

}  // namespace ruvo
