#include "social/social_routes.h"

#include "social/limits.h"

namespace ruvo::rooms::social {

using nlohmann::json;

bool is_uid(std::string_view text) {
    if (text.empty() || text.size() > kMaxUidBytes) return false;
    for (const char c : text) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    }
    return true;
}

std::optional<HttpReply> route(RouteContext& ctx, const UserRecord& caller, const HttpRequest& request,
                               const std::vector<std::string_view>& seg) {
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (seg.size() == 2 && seg[1] == "me" && get) return my_profile(ctx, caller, request);
    if (seg.size() == 3 && seg[1] == "me" && seg[2] == "profile" && post) {
        return edit_profile(ctx, caller, body_object(request.body));
    }
    if (seg[1] != "friends" || !post) return std::nullopt;
    if (seg.size() == 2) return add_friend(ctx, caller, body_object(request.body));
    if (seg.size() == 4 && is_uid(seg[2]) && (seg[3] == "accept" || seg[3] == "decline" || seg[3] == "remove")) {
        return friend_act(ctx, caller, std::string(seg[2]), seg[3]);
    }
    return std::nullopt;
}

}  // namespace ruvo::rooms::social
