#pragma once

#include <string>

#include "core/commands/command.h"

namespace ruvo {

// Answers the address, ticket included, of a room's WebSocket, and the room.
void ticket(const CommandEnv& env, const Payload& payload, Resolver resolver);

// The rooms server's address as a socket address: its first "http" becomes "ws", so that
// https gives wss and http gives ws.
std::string socket_base(std::string rooms_url);

}  // namespace ruvo
