#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/async_lock.h"
#include "core/http_client.h"
#include "core/unique_function.h"

namespace ruvo {

struct AppState;

// A rooms-server reply: its status and its body as JSON ({} for an empty, unreadable or
// non-JSON body). The caller judges the status.
struct RoomsReply {
    int status = 0;
    nlohmann::json value;
};

// The requests below run `done` with their outcome once it is known; a caller that waits for
// the session on the way holds no thread and goes on through `resume`.

// POSTs `body` as JSON to the rooms server at `path` (beginning with "/") with the user's
// bearer credential. Fails with the credential's failure text (nothing is sent) or the HTTP
// client's transport text.
void authorized_request(AppState& state, const Spawn& resume, std::string path, nlohmann::json body,
                        UniqueFunction<void(Result<RoomsReply>)> done);

// POSTs as authorized_request does and accepts the one status `accepted`: the reply's JSON
// then; otherwise the failure text the page knows, the credential's or the transport's text or
// the reply's own (reply_failure).
void rooms_post(AppState& state, const Spawn& resume, std::string path, nlohmann::json body, int accepted,
                UniqueFunction<void(Result<nlohmann::json>)> done);

// The failure text of a reply whose status the command does not accept: the reply's
// "error" when it is a string, "http" otherwise.
std::string reply_failure(const nlohmann::json& value);

// The failure text of a GET whose status lies outside 200..299: "http-" and the status.
std::string status_failure(int status);

// The rooms server's body as JSON; {} for an empty or non-JSON body.
nlohmann::json rooms_body(std::string_view body);

// GETs `path` (query included, beginning with "/") from the rooms server with the user's
// bearer credential. The same failures as authorized_request; the body is left unparsed.
void authorized_get(AppState& state, const Spawn& resume, std::string path,
                    UniqueFunction<void(Result<HttpResponse>)> done);

// A copy of the reply's member `key`; null when the reply is not an object or lacks it.
nlohmann::json reply_member(const nlohmann::json& value, std::string_view key);

// Room titles as the commands send them are cut to this many characters.
inline constexpr std::size_t kMaxRoomTitle = 80;

// Room codes as the commands that put one into a path accept them, unchanged.
bool is_ticket_code(std::string_view code);  // 8 bytes: ASCII digits and capital letters
bool is_room_code(std::string_view code);    // 8 bytes: ASCII digits and letters of either case

}  // namespace ruvo
