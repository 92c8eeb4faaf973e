// Room invitations: inviting a friend into a room, and dismissing an invitation received.

#include "random.h"
#include "social/invite_store.h"
#include "social/social_routes.h"

#include <map>

namespace ruvo::rooms::social {

using nlohmann::json;

// Shape errors answer 400. A room text that is not a room code answers 404 "no-such-room", the
// same reply as a well-formed code with no room.
HttpReply invite_friend(RouteContext& ctx, const UserRecord& caller, const json& body) {
    const auto texts = text_members(body, "to", "room");
    if (!texts) return bad_request();
    // References, not a structured binding: the lambda below could not take one before clang 16.
    const std::optional<std::string>& to = texts.value()[0];
    const std::optional<std::string>& room = texts.value()[1];
    // Both members are required here, unlike add_friend, where exactly one is.
    if (!to || !room || !is_uid(*to)) return bad_request();
    if (!is_room_code(*room)) return error_reply(404, "no-such-room");

    InviteOutcome outcome = InviteOutcome::sent;
    ctx.storage.transact([&](sqlite3* db) { outcome = send_invite(db, caller.uid, *to, *room, wall_now_ms()); });
    // too_many breaks out of the switch so that the 429 after it answers that case.
    switch (outcome) {
        case InviteOutcome::sent:
            return json_reply(200, json::object());
        case InviteOutcome::not_friend:
            return error_reply(403, "not-friend");
        case InviteOutcome::no_such_room:
            return error_reply(404, "no-such-room");
        case InviteOutcome::too_many:
            break;
    }
    return error_reply(429, "too-many-invites");
}

// The store call is qualified with social:: because this route shares its name and would otherwise
// call itself.
HttpReply dismiss_invite(RouteContext& ctx, const UserRecord& caller, const std::string& id) {
    bool dismissed = false;
    ctx.storage.transact([&](sqlite3* db) { dismissed = social::dismiss_invite(db, caller.uid, id); });
    if (!dismissed) return error_reply(404, "not-found");
    return json_reply(200, json::object());
}

// Art comes from the gateway's live rooms rather than storage. An invitation into a room with
// nobody in it, or with no artwork, gets art null.
json invites_json(RouteContext& ctx, const std::vector<Invite>& invites) {
    json out = json::array();
    // Skips asking the gateway for live rooms when there is nothing to show.
    if (invites.empty()) return out;
    // The artwork of what the room is showing now, when anyone is in it.
    std::map<std::string, std::string> art;
    for (const LiveRoomSummary& room : ctx.gateway.live_rooms()) {
        if (!room.art.empty()) art[room.code] = room.art;
    }
    for (const Invite& invite : invites) {
        const auto it = art.find(invite.room);
        out.push_back({{"art", it == art.end() ? json(nullptr) : json(it->second)},
                       {"fromName", invite.from_name},
                       {"id", invite.id},
                       {"room", invite.room},
                       {"title", invite.title}});
    }
    return out;
}

}  // namespace ruvo::rooms::social
