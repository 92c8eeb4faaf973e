#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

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

// The failure text of a reply whose status the command does not accept: the reply's
// "error" when it is a string, "http" otherwise.
std::string reply_failure(const nlohmann::json& value);

// The failure text of a GET whose status lies outside 200..299: "http-" and the status.
std::string status_failure(int status);

// The rooms server's body as JSON; {} for an empty or non-JSON body.
nlohmann::json rooms_body(std::string_view body);

}  // namespace ruvo
