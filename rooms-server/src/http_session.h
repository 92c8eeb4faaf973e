#pragma once
// One HTTP connection: reads requests within size and time limits, answers them through the
// router, and hands a room's WebSocket upgrade over to the live rooms.

#include "room_gateway.h"
#include "router.h"
#include "storage.h"
#include "tickets.h"
#include "user_shares.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>

namespace ruvo::rooms {

struct SessionLimits {
    std::size_t header_bytes = 16 * 1024;
    std::size_t json_body_bytes = 64 * 1024;
    // From the first byte of a request to its last; uploads get longer.
    std::chrono::seconds request_timeout{30};
    std::chrono::seconds upload_timeout{120};
    // What one user's requests may hold at once.
    UserShareLimits per_user;
};

struct SessionServices {
    Router& router;
    TicketBook& tickets;
    Storage& storage;
    RoomGateway& gateway;
    UserShares& shares;
    SessionLimits limits;
};

// Starts serving an accepted connection; the session keeps itself alive until it ends.
void start_http_session(boost::asio::ip::tcp::socket&& socket, const SessionServices& services);

}  // namespace ruvo::rooms
