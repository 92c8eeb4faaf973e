#pragma once
// The handlers behind the router, grouped by concern, and the reply helpers they share.

#include "picture/decode_turn.h"
#include "rate_limiter.h"
#include "room_gateway.h"
#include "router.h"
#include "storage.h"
#include "tickets.h"
#include "wall_clock.h"

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ruvo::rooms {

// What a reader of a request answers for a body, member or query of the wrong shape; the handler
// then answers bad_request().
template <typename T>
Result<T> malformed() {
    return Result<T>::failure("bad-request");
}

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
    DecodeTurn& decode_turn;
};

HttpReply json_reply(unsigned status, const nlohmann::json& value);
HttpReply error_reply(unsigned status, std::string_view word);
// 400 "bad-request": the request has the wrong shape.
HttpReply bad_request();

// `handler`'s reply to a request body that is a JSON object (an empty body is {}); any other body
// is a bad request.
HttpReply with_body_object(const std::string& body, const std::function<HttpReply(const nlohmann::json&)>& handler);

// A text member of a JSON object: none when missing or null, malformed for another type.
Result<std::optional<std::string>> text_member(const nlohmann::json& body, const char* key);

// Several text members, in the order of `keys`; malformed when any one is.
template <typename... Keys>
Result<std::array<std::optional<std::string>, sizeof...(Keys)>> text_members(const nlohmann::json& body, Keys... keys) {
    using Texts = std::array<std::optional<std::string>, sizeof...(Keys)>;
    Texts texts;
    std::size_t at = 0;
    for (const char* key : {static_cast<const char*>(keys)...}) {
        auto text = text_member(body, key);
        if (!text) return malformed<Texts>();
        texts[at++] = std::move(text).value();
    }
    return texts;
}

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
