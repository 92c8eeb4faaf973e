#pragma once

#include "core/commands/command.h"

namespace ruvo {

// Changes a room's title or visibility; answers the room's values after the change.
void room_settings(const CommandEnv& env, const Payload& payload, Resolver resolver);

}  // namespace ruvo
