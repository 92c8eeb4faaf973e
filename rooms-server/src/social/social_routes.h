#pragma once
// The social API: profiles, friends, room invitations, the film diary with its collections, and the feed.

#include "routes.h"
#include "social/invite_store.h"
#include "social/social_store.h"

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

HttpReply invite_friend(RouteContext& ctx, const UserRecord& caller, const nlohmann::json& body);
HttpReply dismiss_invite(RouteContext& ctx, const UserRecord& caller, const std::string& id);
// The user's invitations as the page shows them.
nlohmann::json invites_json(RouteContext& ctx, const std::vector<Invite>& invites);

HttpReply log_diary(RouteContext& ctx, const UserRecord& caller, const nlohmann::json& body);
HttpReply edit_diary(RouteContext& ctx, const UserRecord& caller, const std::string& id, const nlohmann::json& body);
HttpReply remove_diary(RouteContext& ctx, const UserRecord& caller, const std::string& id);
// `query` may name another user ("uid="), whose page only friends see.
HttpReply film_page(RouteContext& ctx, const UserRecord& caller, const HttpRequest& request, std::string_view query);
HttpReply friends_feed(RouteContext& ctx, const UserRecord& caller);
HttpReply set_watchlist(RouteContext& ctx, const UserRecord& caller, const nlohmann::json& body);
HttpReply set_favorites(RouteContext& ctx, const UserRecord& caller, const nlohmann::json& body);
HttpReply save_list(RouteContext& ctx, const UserRecord& caller, const nlohmann::json& body);
HttpReply remove_list(RouteContext& ctx, const UserRecord& caller, const std::string& id);

// Names, handles and avatars of a batch of users.
HttpReply user_faces(RouteContext& ctx, const HttpRequest& request, const nlohmann::json& body);

// The address of a stored image where users reach the server, null without an image.
nlohmann::json image_address(const RouteContext& ctx, const std::string& id);
// A profile's name, handle, bio, images and their positions.
nlohmann::json profile_json(const RouteContext& ctx, const Profile& profile);

// A uid as it may appear in a path or a body.
bool is_uid(std::string_view text);

}  // namespace ruvo::rooms::social
