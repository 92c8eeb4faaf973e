#pragma once
// Accepts connections and starts an HTTP session on its own strand for each.

#include "http_session.h"
#include "throttled_log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>

#include <memory>

namespace ruvo::rooms {

class Listener : public std::enable_shared_from_this<Listener> {
public:
    // Binds and listens; a failure is left in `ec`.
    Listener(boost::asio::io_context& ioc, const boost::asio::ip::tcp::endpoint& endpoint,
             const SessionServices& services, boost::beast::error_code& ec);

    void run();
    // Stops accepting; connections already open carry on.
    void stop();
    unsigned short port() const;

private:
    void accept();
    void on_accept(boost::beast::error_code ec, boost::asio::ip::tcp::socket socket);

    boost::asio::io_context& ioc_;
    boost::asio::ip::tcp::acceptor acceptor_;
    // Out of descriptors, a new connection waits in the backlog until one is free again.
    boost::asio::steady_timer backoff_;
    ThrottledLog log_;
    const SessionServices& services_;
};

}  // namespace ruvo::rooms
