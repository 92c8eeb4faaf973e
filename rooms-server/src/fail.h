#pragma once

#include <boost/beast/core/error.hpp>

namespace ruvo::rooms {

// Reports a failed network operation of an HTTP or WebSocket connection on stderr; the ordinary
// ends of a connection (closed by the peer, also in the middle of a request or a write; timed out;
// cancelled at shutdown; a WebSocket frame over its limit) are not failures and stay quiet.
void fail(boost::beast::error_code ec, const char* what);

}  // namespace ruvo::rooms
