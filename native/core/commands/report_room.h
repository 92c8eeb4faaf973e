#pragma once

#include "core/commands/command.h"

namespace ruvo {

// Reports a room to the rooms server.
void report_room(const CommandEnv& env, const Payload& payload, Resolver resolver);

}  // namespace ruvo
