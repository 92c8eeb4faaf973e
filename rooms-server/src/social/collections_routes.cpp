// The caller's collections of titles: the watchlist, the profile favourites and the lists.

#include "social/film_json.h"
#include "social/limits.h"
#include "social/social_routes.h"
#include "text.h"

#include <set>

namespace ruvo::rooms::social {

using nlohmann::json;

namespace {

// A member of the body, none when it is missing.
const json* member(const json& body, const char* key) {
    // On a non-object body, nlohmann's find returns end(), so the member comes back as none.
    const auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

// Titles from a JSON array, each key once, the first `limit` kept.
Result<std::vector<TitleRef>> distinct_titles(const json* value, std::size_t limit) {
    using Titles = std::vector<TitleRef>;
    // Neither missing nor of another type is allowed: both make the whole request malformed.
    if (!value || !value->is_array()) return malformed<Titles>();
    Titles out;
    std::set<std::string> keys;
    // Every item is read and checked, even past the limit, so a bad item anywhere rejects the
    // whole array. A duplicate key keeps its first title. For example, keys a, b, a, c with a
    // limit of 2 keep a and b.
    for (const json& item : *value) {
        auto title = read_title(item);
        if (!title) return malformed<Titles>();
        if (out.size() < limit && keys.insert(title->key).second) out.push_back(std::move(title).value());
    }
    return out;
}

}  // namespace

// Both "item" and a boolean "on" are required. An "on" that is missing or has another type is a
// bad request, not a default.
HttpReply set_watchlist(RouteContext& ctx, const UserRecord& caller, const json& body) {
    const json* item = member(body, "item");
    if (!item) return bad_request();
    const auto title = read_title(*item);
    if (!title) return bad_request();
    const json* on = member(body, "on");
    if (!on || !on->is_boolean()) return bad_request();
    bool saved = false;
    std::vector<TitleRef> watchlist;
    // The change and the read-back share one transaction, so the reply shows exactly the stored
    // watchlist.
    ctx.storage.transact([&](sqlite3* db) {
        saved = social::set_watchlist(db, caller.uid, title.value(), on->get<bool>(), wall_now_ms());
        watchlist = watchlist_of(db, caller.uid);
    });
    // A false result from the store is reported as the watchlist being full.
    if (!saved) return error_reply(429, "too-many-titles");
    return {.body = titles_member("watchlist", watchlist)};
}

HttpReply set_favorites(RouteContext& ctx, const UserRecord& caller, const json& body) {
    // Favourites past kMaxFavorites are dropped silently rather than refused, unlike list items
    // below.
    const auto titles = distinct_titles(member(body, "items"), kMaxFavorites);
    if (!titles) return bad_request();
    std::vector<TitleRef> favorites;
    ctx.storage.transact([&](sqlite3* db) {
        social::set_favorites(db, caller.uid, titles.value());
        favorites = favorites_of(db, caller.uid);
    });
    return {.body = titles_member("favorites", favorites)};
}

HttpReply save_list(RouteContext& ctx, const UserRecord& caller, const json& body) {
    const json* value = member(body, "list");
    if (!value || !value->is_object()) return bad_request();
    FilmList list;
    const auto id = text_member(*value, "id");
    if (!id) return bad_request();
    // An absent or null id becomes empty, which the store reads as a new list. An id that is not
    // uid-shaped is answered like an unknown list.
    list.id = id->value_or("");
    if (!list.id.empty() && !is_uid(list.id)) return error_reply(404, "not-found");
    const auto title = text_member(*value, "title");
    if (!title) return bad_request();
    // The title is cut to its shown length first. A title empty after cutting, or never given, is
    // refused.
    list.title = shown_text(title->value_or(""), kMaxListTitleChars);
    if (list.title.empty()) return bad_request();
    const auto note = text_member(*value, "note");
    if (!note) return bad_request();
    list.note = shown_text(note->value_or(""), kMaxListNoteChars);
    if (const auto items = value->find("items"); items != value->end() && !items->is_null()) {
        // The count is checked before duplicates are removed, so repeated keys still count toward
        // the bound. A non-array falls through to distinct_titles and comes back malformed.
        if (items->is_array() && items->size() > kMaxListItems) return error_reply(400, "too-many-items");
        auto titles = distinct_titles(&*items, kMaxListItems);
        if (!titles) return bad_request();
        list.items = std::move(titles).value();
    }
    // The default is overwritten inside the transaction; it only stands if the lambda never runs.
    SaveListOutcome outcome = SaveListOutcome::saved;
    std::vector<FilmList> lists;
    ctx.storage.transact([&](sqlite3* db) {
        outcome = social::save_list(db, caller.uid, list);
        lists = lists_of(db, caller.uid);
    });
    if (outcome == SaveListOutcome::not_found) return error_reply(404, "not-found");
    if (outcome == SaveListOutcome::too_many) return error_reply(429, "too-many-lists");
    // The reply is written by hand with append_lists rather than built as a JSON tree.
    HttpReply reply{.body = "{\"lists\":"};
    append_lists(reply.body, lists);
    reply.body += '}';
    return reply;
}

HttpReply remove_list(RouteContext& ctx, const UserRecord& caller, const std::string& id) {
    bool removed = false;
    // The id is passed to the store unchecked. Nothing removed, whether the id is unknown or
    // another user's, answers 404.
    ctx.storage.transact([&](sqlite3* db) { removed = social::remove_list(db, caller.uid, id); });
    if (!removed) return error_reply(404, "not-found");
    return json_reply(200, json::object());
}

}  // namespace ruvo::rooms::social
