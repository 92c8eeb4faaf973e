#pragma once

#include "core/commands/command.h"

namespace ruvo {

// {"ok": true, "user": Me} after a sign-in through the browser, or the failure text.
void sign_in(const CommandEnv& env, const Payload& payload, Resolver resolver);

}  // namespace ruvo
