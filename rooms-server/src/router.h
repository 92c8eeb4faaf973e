#pragma once
// The HTTP API: one request in, one reply out, independent of sockets.

#include "auth.h"
#include "picture/decode_turn.h"
#include "rate_limiter.h"
#include "room_gateway.h"
#include "served_images.h"
#include "steady_now.h"
#include "storage.h"
#include "throttled_log.h"
#include "tickets.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruvo::rooms {

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path and query
    std::string authorization;
    std::string host;
    std::string forwarded_proto;  // "X-Forwarded-Proto" of a TLS-terminating proxy, if any
    std::string body;
    // The caller, when the connection has already checked the credential.
    std::optional<Identity> identity;
};

struct HttpReply {
    unsigned status = 200;
    std::string content_type = "application/json";
    std::string body;
    // Bytes that other replies send too, in place of `body`.
    std::shared_ptr<const std::string> shared_body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct RouterLimits {
    int rooms_per_hour = 20;
    int uploads_per_hour = 30;
    // Per user: tickets asked for (a wrong room code counts too, so that codes cannot be
    // guessed fast), and rooms reported.
    int tickets_per_minute = 60;
    int reports_per_hour = 10;
};

// Whether a request for `target` (path and query) must carry a credential.
bool needs_credential(std::string_view target);

class Router {
public:
    // `now` is the clock of the request rates.
    Router(Storage& storage, const Authenticator& auth, TicketBook& tickets, RoomGateway& gateway, RouterLimits limits,
           const SteadyNow& now);

    HttpReply handle(const HttpRequest& request);
    // Where users reach the server. Set once, before the first request.
    void set_public_url(std::string url) { public_url_ = std::move(url); }
    // The identity behind an "Authorization" value; none when it is refused.
    std::optional<Identity> identify(std::string_view authorization) const { return auth_.identify(authorization); }

private:
    Storage& storage_;
    const Authenticator& auth_;
    TicketBook& tickets_;
    RoomGateway& gateway_;
    const RouterLimits limits_;
    std::string public_url_;
    RateLimiter uploads_;
    RateLimiter tickets_asked_;
    RateLimiter reports_;
    ThrottledLog storage_log_;
    ServedImages images_;
    DecodeTurn decode_turn_;
};

}  // namespace ruvo::rooms
