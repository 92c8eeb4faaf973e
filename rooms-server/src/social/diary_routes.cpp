// The film diary: logging a watched title, rating and reviewing an entry, removing it.

#include "random.h"
#include "social/film_json.h"
#include "social/limits.h"
#include "social/social_routes.h"
#include "text.h"

#include <cmath>
#include <set>

namespace ruvo::rooms::social {

using nlohmann::json;

namespace {

// The companions' uids as the page sends them ({"uid", "name"} each), the caller left out, each
// once. Who they are is the server's to say: their names are not taken from the page.
Result<std::vector<std::string>> companions(const json& body, const std::string& caller) {
    using Uids = std::vector<std::string>;
    Uids out;
    const auto it = body.find("with");
    if (it == body.end() || it->is_null()) return out;
    if (!it->is_array()) return malformed<Uids>();
    std::set<std::string> seen{caller};
    for (const json& person : *it) {
        if (!person.is_object()) return malformed<Uids>();
        const auto uid = text_member(person, "uid");
        const auto name = text_member(person, "name");
        if (!uid || !name) return malformed<Uids>();
        const std::optional<std::string>& id = uid.value();
        if (!id || !is_uid(*id)) return malformed<Uids>();
        if (out.size() < kMaxCompanions && seen.insert(*id).second) out.push_back(*id);
    }
    return out;
}

// A rating in half stars: 0.5 to 5 in steps of 0.5, or none for null and 0.
Result<std::optional<int>> half_stars(const json& value) {
    using Rating = std::optional<int>;
    if (value.is_null()) return Rating();
    if (!value.is_number()) return malformed<Rating>();
    const double doubled = value.get<double>() * 2;
    if (!std::isfinite(doubled) || doubled != std::floor(doubled) || doubled < 0 || doubled > 10) {
        return malformed<Rating>();
    }
    if (doubled == 0) return Rating();
    return Rating(static_cast<int>(doubled));
}

Result<std::optional<bool>> flag(const json& body, const char* key) {
    using Flag = std::optional<bool>;
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return Flag();
    if (!it->is_boolean()) return malformed<Flag>();
    return Flag(it->get<bool>());
}

}  // namespace

HttpReply log_diary(RouteContext& ctx, const UserRecord& caller, const json& body) {
    auto title = read_title(body);
    const auto room = text_member(body, "room");
    auto with = companions(body, caller.uid);
    if (!title || !room || !with) return bad_request();
    NewEntry entry{std::move(title).value(), room->value_or(""), {}};
    if (!is_room_code(entry.room)) entry.room.clear();
    std::optional<DiaryEntry> logged;
    ctx.storage.transact([&](sqlite3* db) {
        // Friends see the entry with its companions in their feed: only the writer's friends are kept.
        entry.with = friends_among(db, caller.uid, with.value());
        logged = log_entry(db, caller.uid, entry, wall_now_ms());
    });
    if (!logged) return error_reply(429, "too-many-entries");
    return json_reply(200, {{"entry", entry_json(*logged)}});
}

HttpReply edit_diary(RouteContext& ctx, const UserRecord& caller, const std::string& id, const json& body) {
    EntryChanges changes;
    if (body.contains("rating")) {
        const auto rating = half_stars(body["rating"]);
        if (!rating) return bad_request();
        changes.half_stars = rating.value();
    }
    const auto review = text_member(body, "review");
    const auto spoiler = flag(body, "spoiler");
    const auto liked = flag(body, "liked");
    if (!review || !spoiler || !liked) return bad_request();
    if (const auto& text = review.value()) changes.review = shown_text(*text, kMaxReviewChars);
    changes.spoiler = spoiler.value();
    changes.liked = liked.value();
    std::optional<DiaryEntry> edited;
    ctx.storage.transact([&](sqlite3* db) { edited = edit_entry(db, caller.uid, id, changes); });
    if (!edited) return error_reply(404, "not-found");
    return json_reply(200, {{"entry", entry_json(*edited)}});
}

HttpReply remove_diary(RouteContext& ctx, const UserRecord& caller, const std::string& id) {
    bool removed = false;
    ctx.storage.transact([&](sqlite3* db) { removed = remove_entry(db, caller.uid, id); });
    if (!removed) return error_reply(404, "not-found");
    return json_reply(200, json::object());
}

}  // namespace ruvo::rooms::social
