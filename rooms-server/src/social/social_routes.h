#pragma once
// The social API: the caller's profile and friends.

#include "routes.h"

#include <optional>
#include <string_view>
#include <vector>

namespace ruvo::rooms::social {

// The reply for a social path, none when the path is not one of them.
std::optional<HttpReply> route(RouteContext& ctx, const UserRecord& caller, const HttpRequest& request,
                               const std::vector<std::string_view>& seg);

HttpReply my_profile(RouteContext& ctx, const UserRecord& caller, const HttpRequest& request);
HttpReply edit_profile(RouteContext& ctx, const UserRecord& caller, const nlohmann::json& body);

HttpReply add_friend(RouteContext& ctx, const UserRecord& caller, const nlohmann::json& body);
// `act` is "accept", "decline" or "remove".
HttpReply friend_act(RouteContext& ctx, const UserRecord& caller, const std::string& other, std::string_view act);

// A uid as it may appear in a path or a body.
bool is_uid(std::string_view text);

}  // namespace ruvo::rooms::social
