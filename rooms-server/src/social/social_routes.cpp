/*
 * Picks the social handler for a request from its method and its path segments: seg[1] names the
 * area, and later segments carry an id and an action. GET serves only the caller's profile, the
 * film page and the feed, and every other match needs POST. Routes that take a body go through
 * with_body_object, which hands the handler the body as JSON. A path that matches nothing yields
 * none.
 */
#include "social/social_routes.h"

#include "social/limits.h"

namespace ruvo::rooms::social {

using nlohmann::json;

bool is_uid(std::string_view text) {
    // A uid must be non-empty, at most kMaxUidBytes bytes, and made of letters, digits, "-" and
    // "_". For example "a-B_9" passes, while "a.b" and "a/b" fail.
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
        return with_body_object(request.body, [&](const json& body) { return edit_profile(ctx, caller, body); });
    }
    if (seg.size() == 2 && get) {
        if (seg[1] == "film") {
            // The query is everything after the first "?" of the raw target, and it is empty when
            // there is no "?". For a target ending in "film?uid=u1", film_page receives "uid=u1".
            const auto question = request.target.find('?');
            const std::string_view query = question == std::string::npos
                                               ? std::string_view()
                                               : std::string_view(request.target).substr(question + 1);
            return film_page(ctx, caller, request, query);
        }
        if (seg[1] == "feed") return friends_feed(ctx, caller);
    }
    // Past this point every route needs POST, so a GET that did not match above, or any other
    // method, yields none.
    if (!post) return std::nullopt;
    // Diary and list ids must have the uid shape as well. An id that fails is_uid falls through to
    // none and never reaches the handler.
    const bool with_id = seg.size() >= 3 && is_uid(seg[2]);
    if (seg[1] == "diary") {
        if (seg.size() == 2) {
            return with_body_object(request.body, [&](const json& body) { return log_diary(ctx, caller, body); });
        }
        if (seg.size() == 3 && with_id) {
            return with_body_object(
                request.body, [&](const json& body) { return edit_diary(ctx, caller, std::string(seg[2]), body); });
        }
        // Removal takes no body: the id and the fixed "remove" segment alone select it.
        if (seg.size() == 4 && with_id && seg[3] == "remove") return remove_diary(ctx, caller, std::string(seg[2]));
    } else if (seg[1] == "lists") {
        if (seg.size() == 2) {
            return with_body_object(request.body, [&](const json& body) { return save_list(ctx, caller, body); });
        }
        if (seg.size() == 4 && with_id && seg[3] == "remove") return remove_list(ctx, caller, std::string(seg[2]));
    } else if (seg.size() == 2 && seg[1] == "watchlist") {
        return with_body_object(request.body, [&](const json& body) { return set_watchlist(ctx, caller, body); });
    } else if (seg.size() == 2 && seg[1] == "users") {
        // user_faces is the only handler here that is not given the caller.
        return with_body_object(request.body, [&](const json& body) { return user_faces(ctx, request, body); });
    } else if (seg.size() == 2 && seg[1] == "favorites") {
        return with_body_object(request.body, [&](const json& body) { return set_favorites(ctx, caller, body); });
    } else if (seg[1] == "friends") {
        if (seg.size() == 2) {
            return with_body_object(request.body, [&](const json& body) { return add_friend(ctx, caller, body); });
        }
        // Only these three action words reach friend_act. Any other fourth segment falls through
        // to none.
        if (seg.size() == 4 && is_uid(seg[2]) && (seg[3] == "accept" || seg[3] == "decline" || seg[3] == "remove")) {
            return friend_act(ctx, caller, std::string(seg[2]), seg[3]);
        }
    } else if (seg[1] == "invites") {
        if (seg.size() == 2) {
            return with_body_object(request.body, [&](const json& body) { return invite_friend(ctx, caller, body); });
        }
        if (seg.size() == 4 && is_uid(seg[2]) && seg[3] == "dismiss") {
            return dismiss_invite(ctx, caller, std::string(seg[2]));
        }
    }
    return std::nullopt;
}

}  // namespace ruvo::rooms::social
