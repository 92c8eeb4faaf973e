/*
 * Builds the HTTP side from its options, listens, and then settles the public address. Members are
 * built in declaration order because each one leans on those before it. The public URL is fixed
 * only once the listener knows its real port. Only after that does the listener start accepting.
 */
#include "server.h"

#include <boost/asio/ip/address.hpp>

namespace ruvo::rooms {

namespace net = boost::asio;

// Members initialise in the order the header declares them, not the order written here. The router
// takes references to auth_ and tickets_, and services_ takes references to router_ and shares_,
// so moving a field above one it uses would hand out a reference to an unbuilt object.
Server::Server(Storage& storage, RoomGateway& gateway, ServerOptions options)
    : options_(std::move(options)),
      auth_(options_.auth),
      tickets_(options_.ticket_lifetime, options_.steady_now),
      router_(storage, auth_, tickets_, gateway, options_.limits, options_.steady_now),
      shares_(options_.session.per_user),
      services_{router_, tickets_, storage, gateway, shares_, options_.session} {}

// Stopping here ends accepting before the router and the other members the listener uses are
// destroyed.
Server::~Server() {
    stop();
}

Result<std::unique_ptr<Server>> Server::start(net::io_context& ioc, Storage& storage, RoomGateway& gateway,
                                              ServerOptions options) {
    using Started = Result<std::unique_ptr<Server>>;
    boost::system::error_code ec;
    // The address is checked before a Server exists, so a bad address fails without building
    // anything.
    const auto address = net::ip::make_address(options.address, ec);
    if (ec) return Started::failure("not an IP address: " + options.address);
    const unsigned short port = options.port;
    // The constructor is private, so std::make_unique cannot reach it; new is called from inside
    // the class instead.
    std::unique_ptr<Server> server(new Server(storage, gateway, std::move(options)));
    server->listener_ = std::make_shared<Listener>(ioc, net::ip::tcp::endpoint(address, port), server->services_, ec);
    if (ec) {
        return Started::failure("cannot listen on " + address.to_string() + ":" + std::to_string(port) + ": " +
                                ec.message());
    }
    // The port comes from the listener, since a requested port of 0 becomes whatever free port was
    // bound.
    server->port_ = server->listener_->port();
    if (server->options_.public_url.empty()) {
        const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
        server->options_.public_url = "http://" + host + ":" + std::to_string(server->port_);
    }
    // The router must know the URL before run() lets the first request in.
    server->router_.set_public_url(server->options_.public_url);
    server->listener_->run();
    return server;
}

void Server::stop() {
    if (listener_) listener_->stop();
}

}  // namespace ruvo::rooms
