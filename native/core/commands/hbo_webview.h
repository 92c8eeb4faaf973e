#pragma once

#include "core/commands/command.h"

namespace ruvo {

// The streaming webview "hbo": the page creates it over its own screen area and keeps it placed.
void hbo_open(const CommandEnv& env, const Payload& payload, Resolver resolver);
void hbo_bounds(const CommandEnv& env, const Payload& payload, Resolver resolver);
void hbo_show(const CommandEnv& env, const Payload& payload, Resolver resolver);
void hbo_hide(const CommandEnv& env, const Payload& payload, Resolver resolver);

}  // namespace ruvo
