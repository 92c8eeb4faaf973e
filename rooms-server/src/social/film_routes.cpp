// What the page reads of the film diary: one user's film page, and the friends' feed.

#include "social/film_json.h"
#include "social/limits.h"
#include "social/social_routes.h"
#include "text.h"

namespace ruvo::rooms::social {

using nlohmann::json;

HttpReply film_page(RouteContext& ctx, const UserRecord& caller, const HttpRequest&, std::string_view query) {
    std::string owner = query_value(query, "uid").value_or("");
    if (owner.empty()) owner = caller.uid;
    // Whether a uid is unknown or only not a friend is not told apart.
    if (!is_uid(owner)) return error_reply(403, "not-friend");

    bool allowed = true;
    Profile profile;
    FilmStats stats;
    std::vector<DiaryEntry> diary;
    std::vector<TitleRef> watchlist, favorites;
    std::vector<FilmList> lists;
    ctx.storage.transact([&](sqlite3* db) {
        allowed = owner == caller.uid || are_friends(db, caller.uid, owner);
        if (!allowed) return;
        profile = load_profile(db, owner);
        stats = stats_of(db, owner);
        diary = diary_of(db, owner, kFilmPageEntries, kFilmPageEntryBytes);
        watchlist = watchlist_of(db, owner);
        favorites = favorites_of(db, owner);
        lists = lists_of(db, owner);
    });
    if (!allowed) return error_reply(403, "not-friend");

    json page = profile_json(ctx, profile);
    page["stats"] = {{"sessions", stats.sessions},
                     {"titles", stats.titles},
                     {"together", stats.together},
                     {"reviews", stats.reviews},
                     {"avgRating", stats.avg_rating}};
    HttpReply reply = json_reply(200, page);
    // The collections and the diary, most of the page, are written straight after the profile.
    reply.body.pop_back();
    reply.body += ",\"favorites\":";
    append_titles(reply.body, favorites);
    reply.body += ",\"lists\":";
    append_lists(reply.body, lists);
    reply.body += ",\"watchlist\":";
    append_titles(reply.body, watchlist);
    reply.body += ",\"diary\":";
    append_entries(reply.body, diary, false);
    reply.body += '}';
    return reply;
}

HttpReply friends_feed(RouteContext& ctx, const UserRecord& caller) {
    std::vector<DiaryEntry> feed;
    ctx.storage.transact([&](sqlite3* db) { feed = feed_of(db, caller.uid, kFeedItems, kFilmPageEntryBytes); });
    HttpReply reply;
    reply.body = "{\"items\":";
    append_entries(reply.body, feed, true);
    reply.body += '}';
    return reply;
}

}  // namespace ruvo::rooms::social
