#include "core/commands/whoami.h"

namespace ruvo {

void whoami(const CommandEnv& env, const Payload&, Resolver resolver) {
    const auto user = current_user(env.state);
    std::move(resolver).reply(user ? me_to_json(*user) : nlohmann::json(nullptr));
}

}  // namespace ruvo
