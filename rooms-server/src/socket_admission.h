#pragma once
// Who may open a room's WebSocket: the holder of a fresh ticket for that room.

#include "room_gateway.h"
#include "storage.h"
#include "tickets.h"

#include <optional>
#include <string>
#include <string_view>

namespace ruvo::rooms {

struct Admission {
    User user;
    std::string code;
};

// The path of a room's socket.
std::string socket_path(const std::string& code);

// Redeems the ticket of an upgrade request to "/v1/rooms/{code}/ws?ticket=...". None when the
// path is not a room's socket, the ticket is missing, used, expired or for another room, or
// the user or the room is gone.
std::optional<Admission> admit_socket(std::string_view target, TicketBook& tickets, Storage& storage);

}  // namespace ruvo::rooms
