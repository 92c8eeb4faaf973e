#pragma once

#include "core/commands/command.h"

namespace ruvo {

// Sends the picked image file, unchanged, to the rooms server as the user's avatar or
// banner and answers the stored image's address. A pick is used by one upload only.
void upload_profile_image(const CommandEnv& env, const Payload& payload, Resolver resolver);

}  // namespace ruvo
