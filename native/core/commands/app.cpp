/*
 * Answers the page's start-up questions from AppState: its start settings, and a pending room
 * code, taken out so it answers only once.
 */
#include "core/commands/app.h"

namespace ruvo {

void ruvo_config(const CommandEnv& env, const Payload&, Resolver resolver) {
    std::move(resolver).reply({{"room", env.state.start_room}, {"lab", false}, {"src", env.state.start_src}});
}

void take_join(const CommandEnv& env, const Payload&, Resolver resolver) {
    const std::optional<std::string> code = env.state.pending_join.take();
    std::move(resolver).reply(code ? nlohmann::json(*code) : nlohmann::json(nullptr));
}

}  // namespace ruvo
