// Creating, entering, listing, reporting and configuring rooms.

#include "random.h"
#include "routes.h"
#include "socket_admission.h"
#include "text.h"

#include <algorithm>

namespace ruvo::rooms {

namespace {

using nlohmann::json;

// Caps both a room's title and the search text of the public list, so a longer query is cut to the
// same length before matching.
constexpr std::size_t kMaxTitleChars = 80;
constexpr std::size_t kMaxReasonChars = 300;
constexpr std::size_t kMaxPublicRooms = 50;
// The window, ending at the wall clock's now, over which rooms_created_since counts a caller's
// rooms against rooms_per_hour.
constexpr std::int64_t kHourMs = 3600 * 1000;

// A room's title: the text without the characters that could disguise it (as in chat), cut to
// its first 80 characters, or the host's default.
std::string room_title(const std::optional<std::string>& text, const std::string& host_name) {
    // A missing title and one that comes out empty after shown_text both fall through to the
    // default. For example, a host named Ana gets "Sala de Ana" and a host without a name gets
    // "Sala".
    const std::string title = shown_text(text.value_or(""), kMaxTitleChars);
    if (!title.empty()) return title;
    // The default is cut too, since a long host name could push it past 80 characters.
    return first_chars(host_name.empty() ? "Sala" : "Sala de " + host_name, kMaxTitleChars);
}

json room_json(const RoomRecord& room) {
    return {{"code", room.code}, {"mode", room.mode}, {"title", room.title}, {"visibility", room.visibility}};
}

}  // namespace

HttpReply create_room(RouteContext& ctx, const UserRecord& caller, const json& body) {
    // If the three members cannot be read as texts, the answer is 400 before the limit is checked
    // or any room is stored.
    const auto texts = text_members(body, "mode", "visibility", "title");
    if (!texts) return bad_request();
    const auto& [mode, visibility, title] = texts.value();
    // With rooms_per_hour at 5 and five rooms created in the last hour, the sixth attempt gets
    // 429.
    if (ctx.storage.rooms_created_since(caller.uid, wall_now_ms() - kHourMs) >= ctx.limits.rooms_per_hour) {
        return error_reply(429, "too-many-rooms");
    }
    // The code stays empty until drawn below. Any visibility other than "public" becomes private,
    // and any mode other than "group" becomes intimate, a missing one included.
    RoomRecord room{"",
                    room_title(title, caller.name),
                    visibility == "public" ? "public" : "private",
                    mode == "group" ? "group" : "intimate",
                    caller.uid,
                    wall_now_ms()};
    // 32^8 codes make a clash rare; a few draws make a failure practically impossible.
    for (int attempt = 0; attempt < 8; ++attempt) {
        room.code = new_room_code();
        // A false from insert_room is taken as a taken code and another is drawn; after 8 refusals
        // the caller gets 503.
        if (ctx.storage.insert_room(room)) {
            return json_reply(201, {{"code", room.code}, {"title", room.title}, {"visibility", room.visibility}});
        }
    }
    return error_reply(503, "busy");
}

HttpReply room_ticket(RouteContext& ctx, const UserRecord& caller, const std::string& code) {
    // The rate check comes before the lookup, so asking for unknown codes also uses up the
    // caller's allowance.
    if (!ctx.tickets_asked.allow(caller.uid)) return error_reply(429, "too-many-requests");
    const auto room = ctx.storage.find_room(code);
    if (!room) return error_reply(404, "not-found");
    return json_reply(
        200, {{"room", room_json(*room)}, {"ticket", ctx.tickets.issue(caller.uid, code)}, {"ws", socket_path(code)}});
}

HttpReply public_rooms(RouteContext& ctx, std::string_view query) {
    // The query's q is trimmed, cut and case-folded; an empty search matches every room.
    const std::string search = fold_case(first_chars(trim(query_value(query, "q").value_or("")), kMaxTitleChars));
    const auto matches = [&](const std::string& text) { return fold_case(text).find(search) != std::string::npos; };

    std::vector<LiveRoomSummary> live = ctx.gateway.live_rooms();
    std::erase_if(live, [](const LiveRoomSummary& entry) { return entry.count <= 0; });
    // Busiest rooms first; the stable sort keeps the gateway's order among rooms of equal count.
    std::stable_sort(live.begin(), live.end(),
                     [](const LiveRoomSummary& a, const LiveRoomSummary& b) { return a.count > b.count; });
    std::vector<std::string> codes;
    codes.reserve(live.size());
    for (const LiveRoomSummary& entry : live) codes.push_back(entry.code);
    // Maps a code to its title and host name for the public ones only; private or unknown codes
    // are missing and skipped below.
    const auto listed = ctx.storage.public_rooms_among(codes);

    json rooms = json::array();
    for (const LiveRoomSummary& entry : live) {
        // The limit counts rooms that passed the filters, so up to 50 matches are listed even when
        // earlier live rooms were skipped.
        if (rooms.size() == kMaxPublicRooms) break;
        const auto room = listed.find(entry.code);
        if (room == listed.end()) continue;
        const auto& [title, host_name] = room->second;
        if (!search.empty() && !matches(title) && !matches(entry.content_title) && !matches(host_name)) continue;
        rooms.push_back({{"art", entry.art},
                         {"code", entry.code},
                         {"contentTitle", entry.content_title},
                         {"count", entry.count},
                         {"hostName", host_name},
                         {"people", entry.people},
                         {"provider", entry.provider},
                         {"title", title}});
    }
    return json_reply(200, {{"rooms", rooms}});
}

HttpReply report_room(RouteContext& ctx, const UserRecord& caller, const std::string& code, const json& body) {
    const auto reason = text_member(body, "reason");
    // The body is checked before the rate limiter, so a malformed report does not use up the
    // caller's allowance.
    if (!reason) return bad_request();
    if (!ctx.reports.allow(caller.uid)) return error_reply(429, "too-many-requests");
    if (!ctx.storage.find_room(code)) return error_reply(404, "not-found");
    // A missing reason is stored as an empty text.
    ctx.storage.insert_report(code, caller.uid, first_chars(reason->value_or(""), kMaxReasonChars), wall_now_ms());
    return json_reply(200, json::object());
}

HttpReply room_settings(RouteContext& ctx, const UserRecord& caller, const std::string& code, const json& body) {
    const auto texts = text_members(body, "title", "visibility");
    if (!texts) return bad_request();
    const auto& [title, visibility] = texts.value();
    // Unlike creation, which turns an unknown visibility into private, an unknown visibility here
    // is refused.
    if (visibility && *visibility != "public" && *visibility != "private") return bad_request();
    auto room = ctx.storage.find_room(code);
    if (!room) return error_reply(404, "not-found");
    if (room->host_uid != caller.uid) return error_reply(403, "forbidden");
    // An empty title given here falls back to the host's default, as at creation.
    if (title) room->title = room_title(title, caller.name);
    if (visibility) room->visibility = *visibility;
    // Members left out of the body keep their stored values. Storage is written before the gateway
    // is told, both with the merged values.
    ctx.storage.update_room_settings(code, room->title, room->visibility);
    ctx.gateway.room_settings_changed(code, room->title, room->visibility);
    return json_reply(200, {{"title", room->title}, {"visibility", room->visibility}});
}

}  // namespace ruvo::rooms
