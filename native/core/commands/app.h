#pragma once

#include "core/commands/command.h"

namespace ruvo {

// {"lab": false, "room": start_room, "src": start_src}.
void ruvo_config(const CommandEnv& env, const Payload& payload, Resolver resolver);

// The pending room code, taken out, or null.
void take_join(const CommandEnv& env, const Payload& payload, Resolver resolver);

}  // namespace ruvo
