/*
 * Accepts TCP connections on a strand of its own and hands each socket, on a fresh strand, to an
 * HTTP session. The accept chain and the backoff wait each hold a shared pointer to the listener.
 * stop posts onto the acceptor's strand, so closing the acceptor and cancelling the timer never
 * run alongside the chain.
 */
#include "listener.h"

#include "fail.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>

namespace ruvo::rooms {

namespace net = boost::asio;
namespace beast = boost::beast;

namespace {
constexpr std::chrono::milliseconds kAcceptBackoff{100};
}  // namespace

Listener::Listener(net::io_context& ioc, const net::ip::tcp::endpoint& endpoint, const SessionServices& services,
                   beast::error_code& ec)
    : ioc_(ioc), acceptor_(net::make_strand(ioc)), backoff_(acceptor_.get_executor()), services_(services) {
    // Each step stops at the first failure and leaves it in ec for the caller. reuse_address lets
    // a restarted server bind the port again while old connections linger.
    if (acceptor_.open(endpoint.protocol(), ec)) return;
    if (acceptor_.set_option(net::socket_base::reuse_address(true), ec)) return;
    if (acceptor_.bind(endpoint, ec)) return;
    acceptor_.listen(net::socket_base::max_listen_connections, ec);
}

void Listener::run() {
    accept();
}

void Listener::stop() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] {
        beast::error_code ignored;
        self->backoff_.cancel();
        self->acceptor_.close(ignored);
    });
}

unsigned short Listener::port() const {
    return acceptor_.local_endpoint().port();
}

void Listener::accept() {
    acceptor_.async_accept(net::make_strand(ioc_), beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
}

void Listener::on_accept(beast::error_code ec, net::ip::tcp::socket socket) {
    // The acceptor was closed by stop: the chain ends here without re-arming, which drops its hold
    // on the listener.
    if (ec == net::error::operation_aborted) return;
    if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
        ec == std::errc::too_many_files_open_in_system) {
        // Trying again at once would fail again at once: wait while open connections end.
        log_.write("accept: " + ec.message() + "; waiting for connections to end");
        backoff_.expires_after(kAcceptBackoff);
        backoff_.async_wait([self = shared_from_this()](beast::error_code wait_ec) {
            // A wait cancelled by stop reports an error, so accepting is not resumed after a stop.
            if (!wait_ec) self->accept();
        });
        return;
    }
    // Any other failure concerns one connection only, so accepting goes on at once.
    if (ec) {
        fail(ec, "accept");
    } else {
        start_http_session(std::move(socket), services_);
    }
    accept();
}

}  // namespace ruvo::rooms
