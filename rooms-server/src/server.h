#pragma once
// The HTTP side of the rooms server assembled: authentication, tickets, the router and the
// listener, over a storage and the live rooms that the caller owns.

#include "auth.h"
#include "common/result.h"
#include "http_session.h"
#include "listener.h"
#include "room_gateway.h"
#include "router.h"
#include "steady_now.h"
#include "storage.h"
#include "tickets.h"
#include "user_shares.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace ruvo::rooms {

struct ServerOptions {
    std::string address = "127.0.0.1";
    unsigned short port = 8787;  // 0 picks a free port
    // Where users reach the server, for the addresses it hands out; empty: "http://" and the
    // address and port listened on.
    std::string public_url;
    AuthOptions auth;
    std::chrono::milliseconds ticket_lifetime{60'000};
    // The clock of the tickets and the request rates.
    SteadyNow steady_now = SteadyClock::now;
    RouterLimits limits;
    SessionLimits session;
};

class Server {
public:
    // Listens and starts accepting on `ioc`; fails when the address cannot be used.
    static Result<std::unique_ptr<Server>> start(boost::asio::io_context& ioc, Storage& storage, RoomGateway& gateway,
                                                 ServerOptions options);
    ~Server();

    unsigned short port() const { return port_; }
    // Stops accepting connections.
    void stop();

private:
    Server(Storage& storage, RoomGateway& gateway, ServerOptions options);

    ServerOptions options_;
    Authenticator auth_;
    TicketBook tickets_;
    Router router_;
    UserShares shares_;
    SessionServices services_;
    std::shared_ptr<Listener> listener_;
    unsigned short port_ = 0;
};

}  // namespace ruvo::rooms
