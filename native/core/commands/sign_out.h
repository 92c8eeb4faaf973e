#pragma once

#include "core/commands/command.h"

namespace ruvo {

// Forgets the session and deletes the stored entry; always true.
void sign_out(const CommandEnv& env, const Payload& payload, Resolver resolver);

}  // namespace ruvo
