#pragma once

#include "core/commands/command.h"

namespace ruvo {

// Deletes the user's data on the rooms server, then the identity account, then signs out.
void delete_account(const CommandEnv& env, const Payload& payload, Resolver resolver);

}  // namespace ruvo
