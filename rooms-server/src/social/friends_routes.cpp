// Friendships: asking by friend code or uid, answering requests, ending a friendship.

#include "random.h"
#include "social/social_routes.h"
#include "social/social_store.h"
#include "text.h"

namespace ruvo::rooms::social {

namespace {

using nlohmann::json;

// Friend codes are drawn like room codes. A typed one: surrounding white space dropped and letters made capitals, since
// the page shows the field in capitals whatever was typed.
std::string typed_code(std::string_view text) {
    std::string code(trim(text));
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return code;
}

}  // namespace

HttpReply add_friend(RouteContext& ctx, const UserRecord& caller, const json& body) {
    const auto texts = text_members(body, "code", "uid");
    if (!texts) return bad_request();
    // References, not a structured binding: the lambda below could not take one before clang 16.
    const std::optional<std::string>& code = texts.value()[0];
    const std::optional<std::string>& uid = texts.value()[1];
    if (code.has_value() == uid.has_value()) return bad_request();
    if (code && !is_room_code(typed_code(*code))) return error_reply(400, "bad-code");
    if (uid && !is_uid(*uid)) return error_reply(404, "not-found");

    std::optional<HttpReply> refusal;
    RequestOutcome outcome = RequestOutcome::requested;
    ctx.storage.transact([&](sqlite3* db) {
        const std::optional<std::string> target = code ? uid_by_friend_code(db, typed_code(*code)) : uid;
        if (!target) {
            refusal = error_reply(404, "no-such-code");
        } else if (!user_exists(db, *target)) {
            refusal = error_reply(404, "not-found");
        } else if (*target == caller.uid) {
            refusal = error_reply(400, "self");
        } else {
            outcome = request_friend(db, caller.uid, *target, wall_now_ms());
        }
    });
    if (refusal) return *refusal;
    if (outcome == RequestOutcome::too_many) return error_reply(429, "too-many-requests");
    return json_reply(200, {{"status", outcome == RequestOutcome::friends ? "friends" : "requested"}});
}

HttpReply friend_act(RouteContext& ctx, const UserRecord& caller, const std::string& other, std::string_view act) {
    AcceptOutcome outcome = AcceptOutcome::friends;
    ctx.storage.transact([&](sqlite3* db) {
        if (act == "accept") {
            outcome = accept_request(db, caller.uid, other, wall_now_ms());
        } else if (act == "decline") {
            decline_request(db, caller.uid, other);
        } else {
            remove_friend(db, caller.uid, other);
        }
    });
    if (outcome == AcceptOutcome::no_request) return error_reply(404, "not-found");
    if (outcome == AcceptOutcome::too_many) return error_reply(429, "too-many-friends");
    return json_reply(200, json::object());
}

}  // namespace ruvo::rooms::social
