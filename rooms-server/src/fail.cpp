#include "fail.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

#include <iostream>

namespace ruvo::rooms {

void fail(boost::beast::error_code ec, const char* what) {
    namespace net = boost::asio;
    if (ec == net::error::operation_aborted || ec == net::error::eof || ec == net::error::connection_reset ||
        ec == boost::beast::error::timeout || ec == boost::beast::http::error::end_of_stream ||
        ec == boost::beast::http::error::partial_message) {
        return;
    }
    std::cerr << "ruvo-rooms: " << what << ": " << ec.message() << "\n";
}

}  // namespace ruvo::rooms
