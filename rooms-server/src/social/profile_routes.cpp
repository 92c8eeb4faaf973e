// The caller's social profile: reading it whole, and editing name, handle, bio and images.

#include "social/invite_store.h"
#include "social/limits.h"
#include "social/social_routes.h"
#include "social/social_store.h"
#include "text.h"

#include <cmath>

namespace ruvo::rooms::social {

namespace {

using nlohmann::json;

// Handles are what follows "@": letters, digits, "_" and ".".
bool is_handle(std::string_view text) {
    if (text.size() < kMinHandleChars || text.size() > kMaxHandleChars) return false;
    for (const char c : text) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
    }
    return true;
}

// An image's crop position, kept as compact JSON: the point shown in percent, the zoom and the
// image's aspect ratio. Anything else is a bad request.
std::string image_pos(const json& value) {
    if (!value.is_object()) throw BadRequest();
    const auto number = [&](const char* key, double low, double high) {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_number()) throw BadRequest();
        const double n = it->get<double>();
        if (!std::isfinite(n) || n < low || n > high) throw BadRequest();
        return n;
    };
    const double ar = number("ar", 0, 100);
    if (ar <= 0) throw BadRequest();
    return json{{"ar", ar}, {"x", number("x", 0, 100)}, {"y", number("y", 0, 100)}, {"z", number("z", 1, 4)}}.dump();
}

// Only removal goes through here; an image is set by its upload.
bool removes_image(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end()) return false;
    if (!it->is_null()) throw BadRequest();
    return true;
}

json people_json(const std::vector<Person>& people) {
    json out = json::array();
    for (const Person& p : people) out.push_back({{"name", p.name}, {"uid", p.uid}});
    return out;
}

json stored_json(const std::optional<std::string>& text) {
    return text ? json::parse(*text, nullptr, false) : json(nullptr);
}

}  // namespace

json image_address(const RouteContext& ctx, const std::string& id) {
    if (id.empty()) return nullptr;
    return ctx.public_url + "/v1/img/" + id;
}

json profile_json(const RouteContext& ctx, const Profile& profile) {
    return {{"uid", profile.uid},
            {"name", profile.name},
            {"handle", profile.handle ? json(*profile.handle) : json(nullptr)},
            {"bio", profile.bio},
            {"avatar", image_address(ctx, profile.avatar_image)},
            {"banner", image_address(ctx, profile.banner_image)},
            {"avatarPos", stored_json(profile.avatar_pos)},
            {"bannerPos", stored_json(profile.banner_pos)}};
}

HttpReply my_profile(RouteContext& ctx, const UserRecord& caller, const HttpRequest&) {
    Profile profile;
    std::vector<Person> friends, requests;
    std::vector<Invite> invites;
    ctx.storage.transact([&](sqlite3* db) {
        profile = load_profile(db, caller.uid);
        friends = friends_of(db, caller.uid);
        requests = requests_to(db, caller.uid);
        invites = invites_to(db, caller.uid, wall_now_ms());
    });
    json reply = profile_json(ctx, profile);
    reply["friendCode"] = profile.friend_code;
    reply["friends"] = people_json(friends);
    reply["requests"] = people_json(requests);
    reply["invites"] = invites_json(ctx, invites);
    return json_reply(200, reply);
}

HttpReply edit_profile(RouteContext& ctx, const UserRecord& caller, const json& body) {
    ProfileChanges changes;
    if (const auto name = text_member(body, "displayName")) {
        changes.name = shown_text(*name, kMaxNameChars);
        if (changes.name->empty()) throw BadRequest();
    }
    if (const auto bio = text_member(body, "bio")) changes.bio = shown_text(*bio, kMaxBioChars);
    if (const auto handle = text_member(body, "handle")) {
        if (!is_handle(*handle)) return error_reply(400, "bad-handle");
        changes.handle = *handle;
    }
    if (body.contains("avatarPos")) changes.avatar_pos = image_pos(body["avatarPos"]);
    if (body.contains("bannerPos")) changes.banner_pos = image_pos(body["bannerPos"]);
    changes.remove_avatar = removes_image(body, "avatar");
    changes.remove_banner = removes_image(body, "banner");

    bool saved = false;
    ctx.storage.transact([&](sqlite3* db) { saved = social::edit_profile(db, caller.uid, changes); });
    if (!saved) return error_reply(409, "handle-taken");
    return json_reply(200, json::object());
}

}  // namespace ruvo::rooms::social
