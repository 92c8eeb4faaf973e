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

// The companions as the page sends them: {"uid", "name"} each, the caller left out, each once.
std::vector<Person> companions(const json& body, const std::string& caller) {
    std::vector<Person> out;
    const auto it = body.find("with");
    if (it == body.end() || it->is_null()) return out;
    if (!it->is_array()) throw BadRequest();
    std::set<std::string> seen{caller};
    for (const json& person : *it) {
        if (!person.is_object()) throw BadRequest();
        const auto uid = text_member(person, "uid");
        if (!uid || !is_uid(*uid)) throw BadRequest();
        const std::string name = shown_text(text_member(person, "name").value_or(""), kMaxNameChars);
        if (out.size() < kMaxCompanions && seen.insert(*uid).second) out.push_back({*uid, name});
    }
    return out;
}

// A rating in half stars: 0.5 to 5 in steps of 0.5, or none for null and 0.
std::optional<int> half_stars(const json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_number()) throw BadRequest();
    const double doubled = value.get<double>() * 2;
    if (!std::isfinite(doubled) || doubled != std::floor(doubled) || doubled < 0 || doubled > 10) throw BadRequest();
    if (doubled == 0) return std::nullopt;
    return static_cast<int>(doubled);
}

std::optional<bool> flag(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) throw BadRequest();
    return it->get<bool>();
}

}  // namespace

HttpReply log_diary(RouteContext& ctx, const UserRecord& caller, const json& body) {
    NewEntry entry{read_title(body), text_member(body, "room").value_or(""), companions(body, caller.uid)};
    if (!is_room_code(entry.room)) entry.room.clear();
    std::optional<DiaryEntry> logged;
    ctx.storage.transact([&](sqlite3* db) { logged = log_entry(db, caller.uid, entry, wall_now_ms()); });
    if (!logged) return error_reply(429, "too-many-entries");
    return json_reply(200, {{"entry", entry_json(*logged)}});
}

HttpReply edit_diary(RouteContext& ctx, const UserRecord& caller, const std::string& id, const json& body) {
    EntryChanges changes;
    if (body.contains("rating")) changes.half_stars = half_stars(body["rating"]);
    if (const auto review = text_member(body, "review")) changes.review = shown_text(*review, kMaxReviewChars);
    changes.spoiler = flag(body, "spoiler");
    changes.liked = flag(body, "liked");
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
