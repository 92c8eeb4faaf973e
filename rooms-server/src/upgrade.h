#pragma once
// A connection that asks to become a room's WebSocket, as the HTTP side hands it to the live
// rooms. Apart from room_gateway.h, so that the many files that see the gateway do not parse
// Beast.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace ruvo::rooms {

struct Upgrade {
    boost::beast::tcp_stream stream;
    // The upgrade request; the WebSocket handshake has not been answered yet.
    boost::beast::http::request<boost::beast::http::string_body> request;
};

}  // namespace ruvo::rooms
