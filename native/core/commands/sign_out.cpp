#include "core/commands/sign_out.h"

namespace ruvo {

void sign_out(const CommandEnv& env, const Payload&, Resolver resolver) {
    clear_session(env.state);
    std::move(resolver).reply(true);
}

}  // namespace ruvo
