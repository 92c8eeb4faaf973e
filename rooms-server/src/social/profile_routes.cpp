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
    // The length check counts bytes against kMinHandleChars and kMaxHandleChars. Every byte must
    // then be a letter, a digit, "_" or ".".
    if (text.size() < kMinHandleChars || text.size() > kMaxHandleChars) return false;
    for (const char c : text) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
    }
    return true;
}

// An image's crop position, kept as compact JSON: the point shown in percent, the zoom and the
// image's aspect ratio. Anything else is a bad request.
Result<std::string> image_pos(const json& value) {
    if (!value.is_object()) return malformed<std::string>();
    // Gives nothing when the member is missing, is not a number, is not finite, or lies outside
    // [low, high]. Both bounds are inclusive.
    const auto number = [&](const char* key, double low, double high) -> std::optional<double> {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_number()) return std::nullopt;
        const double n = it->get<double>();
        if (!std::isfinite(n) || n < low || n > high) return std::nullopt;
        return n;
    };
    const auto ar = number("ar", 0, 100);
    const auto x = number("x", 0, 100);
    const auto y = number("y", 0, 100);
    const auto z = number("z", 1, 4);
    // ar passes a range check whose lower bound is 0 but must also be above 0, so "ar": 0 is
    // rejected, while x and y may be 0.
    if (!ar || *ar <= 0 || !x || !y || !z) return malformed<std::string>();
    // Only these four members are written back, so any extra members of the request are not
    // stored. The default nlohmann object keeps its keys sorted, so the stored text always lists
    // ar, x, y, z in that order.
    return json{{"ar", *ar}, {"x", *x}, {"y", *y}, {"z", *z}}.dump();
}

// Only removal goes through here; an image is set by its upload.
Result<bool> removes_image(const json& body, const char* key) {
    // There are three outcomes. An absent member gives false and leaves the image as it is, null
    // gives true and removes it, and any other value is a bad request.
    const auto it = body.find(key);
    if (it == body.end()) return false;
    if (!it->is_null()) return malformed<bool>();
    return true;
}

json people_json(const std::vector<Person>& people) {
    json out = json::array();
    for (const Person& p : people) out.push_back({{"name", p.name}, {"uid", p.uid}});
    return out;
}

json stored_json(const std::optional<std::string>& text) {
    // A stored text that fails to parse yields a discarded value instead of throwing, because
    // exceptions are turned off for this parse.
    return text ? json::parse(*text, nullptr, false) : json(nullptr);
}

}  // namespace

json image_address(const RouteContext& ctx, const std::string& id) {
    // An empty id means no image and becomes JSON null. Otherwise the address is public_url, then
    // "/v1/img/", then the id, so id "k7" gives public_url + "/v1/img/k7".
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
    // All four reads share one transaction, so the reply reflects a single state. load_profile may
    // also insert the profile row with a new friend code on a first visit.
    ctx.storage.transact([&](sqlite3* db) {
        profile = load_profile(db, caller.uid);
        friends = friends_of(db, caller.uid);
        requests = requests_to(db, caller.uid);
        invites = invites_to(db, caller.uid, wall_now_ms());
    });
    json reply = profile_json(ctx, profile);
    // The friend code and the three lists appear only in this reply, not in profile_json.
    reply["friendCode"] = profile.friend_code;
    reply["friends"] = people_json(friends);
    reply["requests"] = people_json(requests);
    reply["invites"] = invites_json(ctx, invites);
    return json_reply(200, reply);
}

HttpReply edit_profile(RouteContext& ctx, const UserRecord& caller, const json& body) {
    ProfileChanges changes;
    const auto texts = text_members(body, "displayName", "bio", "handle");
    // If reading the text members fails, the whole request is a bad request. After that, each of
    // name, bio and handle is set only when it was sent.
    if (!texts) return bad_request();
    const auto& [name, bio, handle] = texts.value();
    if (name) {
        changes.name = shown_text(*name, kMaxNameChars);
        // A name that shown_text reduces to empty is refused. An empty bio, by contrast, is
        // accepted and stored.
        if (changes.name->empty()) return bad_request();
    }
    if (bio) changes.bio = shown_text(*bio, kMaxBioChars);
    if (handle) {
        // A handle that fails is_handle gets its own error, "bad-handle". Whether the handle is
        // free is checked later, inside the store.
        if (!is_handle(*handle)) return error_reply(400, "bad-handle");
        changes.handle = *handle;
    }
    for (const auto& [key, pos] :
         {std::pair{"avatarPos", &changes.avatar_pos}, std::pair{"bannerPos", &changes.banner_pos}}) {
        // A position changes only when its key is present. A present but invalid position rejects
        // the whole edit before anything is written.
        if (!body.contains(key)) continue;
        auto read = image_pos(body[key]);
        if (!read) return bad_request();
        *pos = std::move(read).value();
    }
    const auto remove_avatar = removes_image(body, "avatar");
    const auto remove_banner = removes_image(body, "banner");
    // Both removal flags are read before either is used, and an error in either aborts the request
    // with nothing changed.
    if (!remove_avatar || !remove_banner) return bad_request();
    changes.remove_avatar = remove_avatar.value();
    changes.remove_banner = remove_banner.value();

    bool saved = false;
    ctx.storage.transact([&](sqlite3* db) { saved = social::edit_profile(db, caller.uid, changes); });
    // The store reports false only when another user holds the handle, and this becomes 409
    // "handle-taken". None of this edit's changes are applied in that case.
    if (!saved) return error_reply(409, "handle-taken");
    return json_reply(200, json::object());
}

}  // namespace ruvo::rooms::social
