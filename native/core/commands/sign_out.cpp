/*
 * Clears the session and answers true once clear_session calls back.
 */
#include "core/commands/sign_out.h"

namespace ruvo {

void sign_out(const CommandEnv& env, const Payload&, Resolver resolver) {
    clear_session(env.state, env.spawn,
                  [resolver = std::move(resolver)]() mutable { std::move(resolver).reply(true); });
}

}  // namespace ruvo
