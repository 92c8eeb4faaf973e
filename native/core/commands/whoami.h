#pragma once

#include "core/commands/command.h"

namespace ruvo {

// The signed-in user, or null.
void whoami(const CommandEnv& env, const Payload& payload, Resolver resolver);

}  // namespace ruvo
