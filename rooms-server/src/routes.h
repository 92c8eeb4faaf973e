#pragma once
// The handlers behind the router, grouped by concern, and the reply helpers they share.

#include "rate_limiter.h"
#include "room_gateway.h"
#include "router.h"
#include "storage.h"
#include "tickets.h"
#include "wall_clock.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ruvo::rooms {

// Thrown by a handler for a request whose body has the wrong shape; answered with 400.
struct BadRequest : std::runtime_error {
    BadRequest() : std::runtime_error("bad-request") {}
};

struct RouteContext {
    Storage& storage;
    TicketBook& tickets;
    RoomGateway& gateway;
    RateLimiter& uploads;
    RateLimiter& tickets_asked;
    RateLimiter& reports;
    const RouterLimits& limits;
    const std::string& public_url;  // where users reach the server, without a trailing "/"
    ServedImages& images;
};

HttpReply json_reply(unsigned status, const nlohmann::json& value);
HttpReply error_reply(unsigned status, std::string_view word);

// A request body as a JSON object: an empty body is {}, anything but an object is BadRequest.
nlohmann::json body_object(const std::string& body);

// A text member of a JSON object: none when missing or null, BadRequest for another type.
std::optional<std::string> text_member(const nlohmann::json& body, const char* key);

// Rooms.
HttpReply create_room(RouteContext& ctx, const UserRecord& caller, const nlohmann::json& body);
HttpReply room_ticket(RouteContext& ctx, const UserRecord& caller, const std::string& code);
HttpReply public_rooms(RouteContext& ctx, std::string_view query);
HttpReply report_room(RouteContext& ctx, const UserRecord& caller, const std::string& code, const nlohmann::json& body);
HttpReply room_settings(RouteContext& ctx, const UserRecord& caller, const std::string& code,
                        const nlohmann::json& body);

// The account and its images.
HttpReply delete_account(RouteContext& ctx, const UserRecord& caller);
HttpReply upload_image(RouteContext& ctx, const UserRecord& caller, const HttpRequest& request, std::string_view query);
HttpReply serve_image(RouteContext& ctx, std::string_view id);

}  // namespace ruvo::rooms
