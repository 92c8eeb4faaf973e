#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/http_client.h"
#include "core/result.h"

namespace ruvo {

struct AppState;

// A rooms-server reply: its status and its body as JSON ({} for an empty, unreadable or
// non-JSON body). The caller judges the status.
struct RoomsReply {
    int status = 0;
    nlohmann::json value;
};

// POSTs `body` as JSON to the rooms server at `path` (beginning with "/") with the user's
// bearer credential. Fails with the credential's failure text (nothing is sent) or the HTTP
// client's transport text.
Result<RoomsReply> authorized_request(AppState& state, std::string_view path, const nlohmann::json& body);

// POSTs as authorized_request does and accepts the one status `accepted`: the reply's JSON
// then; otherwise the failure text the page knows, the credential's or the transport's text or
// the reply's own (reply_failure).
Result<nlohmann::json> rooms_post(AppState& state, std::string_view path, const nlohmann::json& body, int accepted);

// The failure text of a reply whose status the command does not accept: the reply's
// "error" when it is a string, "http" otherwise.
std::string reply_failure(const nlohmann::json& value);

// The failure text of a GET whose status lies outside 200..299: "http-" and the status.
std::string status_failure(int status);

// The rooms server's body as JSON; {} for an empty or non-JSON body.
nlohmann::json rooms_body(std::string_view body);

// GETs `path` (query included, beginning with "/") from the rooms server with the user's
// bearer credential. The same failures as authorized_request; the body is left unparsed.
Result<HttpResponse> authorized_get(AppState& state, std::string_view path);

// A copy of the reply's member `key`; null when the reply is not an object or lacks it.
nlohmann::json reply_member(const nlohmann::json& value, std::string_view key);

// Room titles as the commands send them are cut to this many characters.
inline constexpr std::size_t kMaxRoomTitle = 80;

// Room codes as the commands that put one into a path accept them, unchanged.
bool is_ticket_code(std::string_view code);  // 8 bytes: ASCII digits and capital letters
bool is_room_code(std::string_view code);    // 8 bytes: ASCII digits and letters of either case

}  // namespace ruvo
