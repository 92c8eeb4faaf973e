/*
 * Settles one command call through the Completion a Resolver holds; settling empties it, so the
 * destructor can tell a settled call from one dropped unanswered.
 */
#include "core/commands/command.h"

#include "common/json_text.h"
#include "core/log.h"

namespace ruvo {

Resolver::~Resolver() {
    if (!done_) return;
    log_error("a command call ended without an answer");
    settle(CallResult::refusal(std::string(kInternalFailure)));
}

void Resolver::reply(const nlohmann::json& value) && {
    settle(CallResult::reply(write_json(value)));
}

void Resolver::refuse(std::string text) && {
    settle(CallResult::refusal(std::move(text)));
}

void Resolver::settle(CallResult result) {
    // The completion is moved out before it runs, so the destructor finds it empty afterwards.
    std::exchange(done_, {})(std::move(result));
}

}  // namespace ruvo
