#pragma once

#include "core/commands/command.h"

namespace ruvo {

// Makes a room on the rooms server and answers its code, title and visibility.
void create_room(const CommandEnv& env, const Payload& payload, Resolver resolver);

}  // namespace ruvo
