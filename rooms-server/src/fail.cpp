/*
 * Writes a network error to stderr, prefixed with the failing step, unless it is one of a fixed
 * set of ordinary connection ends.
 */
#include "fail.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include <iostream>

namespace ruvo::rooms {

void fail(boost::beast::error_code ec, const char* what) {
    namespace net = boost::asio;
    namespace beast = boost::beast;
    // Each comparison checks category as well as value, which is why asio's eof and beast's
    // end_of_stream are listed separately.
    if (ec == net::error::operation_aborted || ec == net::error::eof || ec == net::error::connection_reset ||
        ec == net::error::broken_pipe || ec == net::error::bad_descriptor || ec == beast::error::timeout ||
        ec == beast::http::error::end_of_stream || ec == beast::http::error::partial_message ||
        ec == beast::websocket::error::closed || ec == beast::websocket::error::message_too_big) {
        return;
    }
    std::cerr << "ruvo-rooms: " << what << ": " << ec.message() << "\n";
}

}  // namespace ruvo::rooms
