#pragma once

#include "core/commands/command.h"

namespace ruvo {

// Answers the rooms server's list of public rooms, narrowed by a search text.
void public_rooms(const CommandEnv& env, const Payload& payload, Resolver resolver);

}  // namespace ruvo
