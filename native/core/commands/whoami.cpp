/*
 * Answers the current user as JSON, or JSON null when current_user reports no user.
 */
#include "core/commands/whoami.h"

namespace ruvo {

void whoami(const CommandEnv& env, const Payload&, Resolver resolver) {
    current_user(env.state, env.spawn, [resolver = std::move(resolver)](std::optional<Me> user) mutable {
        std::move(resolver).reply(user ? me_to_json(*user) : nlohmann::json(nullptr));
    });
}

}  // namespace ruvo
