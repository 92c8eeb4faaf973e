#pragma once

#include <string_view>

#include "core/commands/command.h"

namespace ruvo {

// Forwards one request of the page's social layer to the rooms server with the user's
// credential, for the paths of a fixed list only, and answers the server's reply object.
void people(const CommandEnv& env, const Payload& payload, Resolver resolver);

// Whether `path` (with its optional "?" query) is one the social layer may reach.
bool is_social_path(std::string_view path);

}  // namespace ruvo
