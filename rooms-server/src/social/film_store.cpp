/*
 * Stores each user's film diary, watchlist, favourites and lists in SQLite tables. Every public
 * function takes a connection and the acting uid. Diary reads all use one query shape:
 * kEntryColumns joined to the owner's name. read_entry turns those rows into entries, and entries
 * then fetches all their companions in one more statement and trims the result to a byte budget.
 * log_entry, set_watchlist and save_list check counts against limits.h before inserting, and the
 * latter two also check byte sums. log_entry and edit_entry answer by re-reading the row through
 * entry_by_id, so callers see what was stored. List items live as one JSON array of four-string
 * arrays per list, written by items_json and read back by items_of.
 */
#include "social/film_store.h"

#include "common/json_text.h"
#include "random.h"
#include "social/limits.h"
#include "sqlite.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <unordered_map>

namespace ruvo::rooms::social {

namespace {

using nlohmann::json;

// Columns of an entry with its owner's name, in the order read_entry reads them.
constexpr const char* kEntryColumns =
    "d.id, d.title_key, d.title, d.art, d.link, d.at, d.rating, d.review, d.spoiler, d.liked, d.uid, u.name "
    "FROM diary d JOIN users u ON u.uid = d.uid ";

// Maps one row of kEntryColumns by position. A NULL rating leaves half_stars empty rather than 0,
// and companions are left for entries to fill in.
DiaryEntry read_entry(const sql::Statement& s) {
    DiaryEntry e;
    e.id = s.text(0);
    e.title = {s.text(1), s.text(2), s.text(3), s.text(4)};
    e.at_ms = s.integer(5);
    if (!s.is_null(6)) e.half_stars = static_cast<int>(s.integer(6));
    e.review = s.text(7);
    e.spoiler = s.integer(8) != 0;
    e.liked = s.integer(9) != 0;
    e.by = {s.text(10), s.text(11)};
    return e;
}

// About what an entry adds to a reply: its texts and a share for the names of its members.
std::size_t text_bytes(const DiaryEntry& e) {
    // Worked example: an entry whose texts total 100 bytes, with one companion whose uid and name
    // total 30 bytes, comes to 160 + 100 + 24 + 30 = 314.
    constexpr std::size_t kMembers = 160;
    std::size_t n = kMembers + e.id.size() + e.title.key.size() + e.title.title.size() + e.title.art.size() +
                    e.title.link.size() + e.review.size() + e.by.uid.size() + e.by.name.size();
    for (const Person& p : e.with) n += 24 + p.uid.size() + p.name.size();
    return n;
}

// The entries a statement yields, with their companions, fetched in one more statement; no more
// than fit in `max_bytes` of text, and always the first.
std::vector<DiaryEntry> entries(sqlite3* db, sql::Statement& s, std::size_t max_bytes = SIZE_MAX) {
    std::vector<DiaryEntry> out;
    // Maps each entry id to its position in out. Companion rows arrive grouped by entry id rather
    // than in out's order, so each one needs this to land on the right entry.
    std::unordered_map<std::string, std::size_t> index;
    // The ids go to SQLite as one JSON array that json_each expands, so a single bound parameter
    // covers any number of entries.
    json ids = json::array();
    // Without their companions first: the rows past the budget are not read at all.
    for (std::size_t bytes = 0; s.step();) {
        DiaryEntry e = read_entry(s);
        bytes += text_bytes(e);
        // The first row is kept even when it alone passes the budget, so a long review never
        // empties the page. Example: with a budget of 1000 and rows of 600 and 600, the first is
        // kept; the second brings the sum to 1200, so it is dropped and stepping stops.
        if (bytes > max_bytes && !out.empty()) break;
        out.push_back(std::move(e));
        index.emplace(out.back().id, out.size() - 1);
        ids.push_back(out.back().id);
    }
    // With no entries there are no ids to look up, so the companion query is skipped.
    if (out.empty()) return out;
    sql::Statement c(db,
                     "SELECT entry_id, uid, name FROM diary_companions "
                     "WHERE entry_id IN (SELECT value FROM json_each(?1)) ORDER BY entry_id, pos");
    c.bind(1, ids.dump());
    while (c.step()) out[index.at(c.text(0))].with.push_back({c.text(1), c.text(2)});
    // Second pass: companions add to each entry's size, so entries that fit before may not fit
    // now. The cut falls at the first entry that crosses, still keeping the first. Example: with a
    // budget of 1000, entries of 450 and 500 fit, but a companion adding 84 to the second makes
    // 450 + 584 = 1034, so only the first stays.
    std::size_t bytes = 0, kept = 0;
    while (kept < out.size() && (kept == 0 || bytes + text_bytes(out[kept]) <= max_bytes)) {
        bytes += text_bytes(out[kept++]);
    }
    out.resize(kept);
    return out;
}

// Both id and uid must match, so another user's entry id yields nothing. It goes through entries
// so that companions come back too.
std::optional<DiaryEntry> entry_by_id(sqlite3* db, const std::string& uid, const std::string& id) {
    sql::Statement s(db, std::string("SELECT ") + kEntryColumns + "WHERE d.id = ?1 AND d.uid = ?2");
    s.bind(1, id).bind(2, uid);
    auto found = entries(db, s);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// Runs a one-column aggregate with uid bound as ?1 and reads its single row.
std::int64_t count(sqlite3* db, const char* text, const std::string& uid) {
    sql::Statement s(db, text);
    s.bind(1, uid);
    s.step();
    return s.integer(0);
}

// Reads key, title, art and link by position from a query that takes uid as ?1.
std::vector<TitleRef> titles(sqlite3* db, const char* text, const std::string& uid) {
    sql::Statement s(db, text);
    s.bind(1, uid);
    std::vector<TitleRef> out;
    while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3)});
    return out;
}

// Each item becomes a positional four-string array, the shape items_of reads back.
json items_json(const std::vector<TitleRef>& items) {
    json out = json::array();
    for (const TitleRef& t : items) out.push_back({t.key, t.title, t.art, t.link});
    return out;
}

std::vector<TitleRef> items_of(const std::string& text) {
    std::vector<TitleRef> out;
    // Parsing without exceptions: malformed stored text gives a discarded value, which is not an
    // array, so the list reads as having no items.
    const json items = json::parse(text, nullptr, false);
    if (!items.is_array()) return out;
    for (const json& t : items) {
        // Items of any other shape are skipped rather than failing the whole list.
        if (t.is_array() && t.size() == 4) {
            out.push_back(
                {t[0].get<std::string>(), t[1].get<std::string>(), t[2].get<std::string>(), t[3].get<std::string>()});
        }
    }
    return out;
}

}  // namespace

std::optional<DiaryEntry> log_entry(sqlite3* db, const std::string& uid, const NewEntry& entry, std::int64_t now_ms) {
    // Without a room this check is skipped, so every call that passes the count adds a new entry.
    if (!entry.room.empty()) {
        sql::Statement again(db,
                             "SELECT id FROM diary WHERE uid = ?1 AND at >= ?2 AND title_key = ?3 AND room_code = ?4 "
                             "ORDER BY at DESC LIMIT 1");
        // Example: with a 6-hour window, a call at 10:00 matches entries logged from 04:00 on; the
        // newest match is answered.
        again.bind(1, uid).bind(2, now_ms - kRelogWindowMs).bind(3, entry.title.key).bind(4, entry.room);
        if (again.step()) return entry_by_id(db, uid, again.text(0));
    }
    // The relog check runs before this cap, so a full diary still answers a relog with the
    // existing entry.
    if (count(db, "SELECT count(*) FROM diary WHERE uid = ?1", uid) >= kMaxDiaryEntries) return std::nullopt;
    const std::string id = random_hex(12);
    sql::Statement s(db,
                     "INSERT INTO diary (id, uid, title_key, title, art, link, room_code, at, together) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    // together is stored as 1 when any companion was given and 0 otherwise; erase_film may later
    // reset it.
    s.bind(1, id)
        .bind(2, uid)
        .bind(3, entry.title.key)
        .bind(4, entry.title.title)
        .bind(5, entry.title.art)
        .bind(6, entry.title.link)
        .bind(7, entry.room)
        .bind(8, now_ms)
        .bind(9, std::int64_t{entry.with.empty() ? 0 : 1})
        .run();
    // pos records the companions' given order, which entries reads back with ORDER BY pos.
    for (std::size_t i = 0; i < entry.with.size(); ++i) {
        sql::Statement c(db, "INSERT INTO diary_companions (entry_id, pos, uid, name) VALUES (?1, ?2, ?3, ?4)");
        c.bind(1, id)
            .bind(2, static_cast<std::int64_t>(i))
            .bind(3, entry.with[i].uid)
            .bind(4, entry.with[i].name)
            .run();
    }
    // Re-reads the entry so the reply carries the owner's name from users and the companions as
    // stored.
    return entry_by_id(db, uid, id);
}

std::optional<DiaryEntry> edit_entry(sqlite3* db, const std::string& uid, const std::string& id,
                                     const EntryChanges& changes) {
    // Ownership is checked once here; the updates below match on id alone and rely on this check.
    if (!entry_by_id(db, uid, id)) return std::nullopt;
    // half_stars is doubly optional: an empty outer leaves the rating as is, an empty inner clears
    // it to NULL, and a value sets it.
    if (changes.half_stars) {
        if (*changes.half_stars) {
            sql::Statement s(db, "UPDATE diary SET rating = ?2 WHERE id = ?1");
            s.bind(1, id).bind(2, std::int64_t{**changes.half_stars}).run();
        } else {
            sql::Statement s(db, "UPDATE diary SET rating = NULL WHERE id = ?1");
            s.bind(1, id).run();
        }
    }
    if (changes.review) {
        sql::Statement s(db, "UPDATE diary SET review = ?2 WHERE id = ?1");
        s.bind(1, id).bind(2, *changes.review).run();
    }
    // spoiler and liked share one loop over pairs of statement and change. Each is written as 0 or
    // 1 only when present.
    for (const auto& [text, value] : {std::pair{"UPDATE diary SET spoiler = ?2 WHERE id = ?1", changes.spoiler},
                                      std::pair{"UPDATE diary SET liked = ?2 WHERE id = ?1", changes.liked}}) {
        if (!value) continue;
        sql::Statement s(db, text);
        s.bind(1, id).bind(2, std::int64_t{*value ? 1 : 0}).run();
    }
    return entry_by_id(db, uid, id);
}

// Companions are deleted only after the diary row matched both id and uid, so the id of someone
// else's entry leaves its companions untouched.
bool remove_entry(sqlite3* db, const std::string& uid, const std::string& id) {
    sql::Statement s(db, "DELETE FROM diary WHERE id = ?1 AND uid = ?2");
    s.bind(1, id).bind(2, uid).run();
    if (sqlite3_changes(db) == 0) return false;
    sql::Statement c(db, "DELETE FROM diary_companions WHERE entry_id = ?1");
    c.bind(1, id).run();
    return true;
}

// rowid breaks ties between entries logged in the same millisecond, with later inserts first. The
// row limit applies in SQL and the byte budget in entries.
std::vector<DiaryEntry> diary_of(sqlite3* db, const std::string& uid, int limit, std::size_t max_bytes) {
    sql::Statement s(
        db, std::string("SELECT ") + kEntryColumns + "WHERE d.uid = ?1 ORDER BY d.at DESC, d.rowid DESC LIMIT ?2");
    s.bind(1, uid).bind(2, std::int64_t{limit});
    return entries(db, s, max_bytes);
}

// Reads the per-user figures from film_figures; a user with no row there gets all zeros.
FilmStats stats_of(sqlite3* db, const std::string& uid) {
    sql::Statement s(db,
                     "SELECT sessions, titles, together, reviews, rating_sum, rated FROM film_figures WHERE uid = ?1");
    s.bind(1, uid);
    FilmStats stats{0, 0, 0, 0, 0};
    if (!s.step()) return stats;
    stats = {s.integer(0), s.integer(1), s.integer(2), s.integer(3), 0};
    if (const auto rated = s.integer(5)) {
        // Halving turns half-stars into stars. Example: a sum of 17 over 2 rated entries gives 17
        // / 2 / 2 = 4.25. The guard on rated keeps avg_rating at 0 instead of dividing by zero.
        stats.avg_rating = static_cast<double>(s.integer(4)) / 2.0 / static_cast<double>(rated);
    }
    return stats;
}

// Takes entries of every uid listed as the caller's friend in friends, ordered and bounded as in
// diary_of.
std::vector<DiaryEntry> feed_of(sqlite3* db, const std::string& uid, int limit, std::size_t max_bytes) {
    sql::Statement s(db, std::string("SELECT ") + kEntryColumns +
                             "WHERE d.uid IN (SELECT friend_uid FROM friends WHERE uid = ?1) "
                             "ORDER BY d.at DESC, d.rowid DESC LIMIT ?2");
    s.bind(1, uid).bind(2, std::int64_t{limit});
    return entries(db, s, max_bytes);
}

std::vector<TitleRef> watchlist_of(sqlite3* db, const std::string& uid) {
    return titles(
        db, "SELECT title_key, title, art, link FROM watchlist WHERE uid = ?1 ORDER BY added_at DESC, rowid DESC", uid);
}

// Removing always answers true, even when the title was not held.
bool set_watchlist(sqlite3* db, const std::string& uid, const TitleRef& title, bool on, std::int64_t now_ms) {
    if (!on) {
        sql::Statement s(db, "DELETE FROM watchlist WHERE uid = ?1 AND title_key = ?2");
        s.bind(1, uid).bind(2, title.key).run();
        return true;
    }
    sql::Statement held(db, "SELECT 1 FROM watchlist WHERE uid = ?1 AND title_key = ?2");
    held.bind(1, uid).bind(2, title.key);
    // The count cap applies only to a title not yet held, since re-saving one adds no row.
    if (!held.step() && count(db, "SELECT count(*) FROM watchlist WHERE uid = ?1", uid) >= kMaxWatchlist) return false;
    // Sums the stored bytes of every other title; leaving out this key lets a re-save count its
    // new texts in place of the old ones. CAST AS BLOB makes length count bytes, like
    // std::string::size. Example: 262000 stored plus 200 new bytes exceeds 262144, so the save is
    // refused.
    sql::Statement size(db,
                        "SELECT coalesce(sum(length(CAST(title_key AS BLOB)) + length(CAST(title AS BLOB)) + "
                        "length(CAST(art AS BLOB)) + length(CAST(link AS BLOB))), 0) "
                        "FROM watchlist WHERE uid = ?1 AND title_key <> ?2");
    size.bind(1, uid).bind(2, title.key);
    size.step();
    const std::size_t adds = title.key.size() + title.title.size() + title.art.size() + title.link.size();
    if (static_cast<std::size_t>(size.integer(0)) + adds > kMaxWatchlistBytes) return false;
    // A title saved again keeps its place and takes the newer texts.
    sql::Statement s(
        db,
        "INSERT INTO watchlist (uid, title_key, title, art, link, added_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT (uid, title_key) DO UPDATE SET title = ?3, art = ?4, link = ?5");
    s.bind(1, uid).bind(2, title.key).bind(3, title.title).bind(4, title.art).bind(5, title.link).bind(6, now_ms).run();
    return true;
}

std::vector<TitleRef> favorites_of(sqlite3* db, const std::string& uid) {
    return titles(db, "SELECT title_key, title, art, link FROM favorites WHERE uid = ?1 ORDER BY pos", uid);
}

// Replaces the whole set: every row is deleted, then the titles are inserted with pos taken from
// their index, so favorites_of returns them in the given order.
void set_favorites(sqlite3* db, const std::string& uid, const std::vector<TitleRef>& titles) {
    sql::Statement clear(db, "DELETE FROM favorites WHERE uid = ?1");
    clear.bind(1, uid).run();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const TitleRef& t = titles[i];
        sql::Statement s(
            db, "INSERT INTO favorites (uid, pos, title_key, title, art, link) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        s.bind(1, uid)
            .bind(2, static_cast<std::int64_t>(i))
            .bind(3, t.key)
            .bind(4, t.title)
            .bind(5, t.art)
            .bind(6, t.link)
            .run();
    }
}

std::vector<FilmList> lists_of(sqlite3* db, const std::string& uid) {
    sql::Statement s(db, "SELECT id, title, note, items FROM lists WHERE uid = ?1 ORDER BY seq DESC");
    s.bind(1, uid);
    std::vector<FilmList> out;
    while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), items_of(s.text(3))});
    return out;
}

// Items are serialized first because their JSON text is what counts against kMaxListsBytes. The
// sum leaves out the row being replaced.
SaveListOutcome save_list(sqlite3* db, const std::string& uid, const FilmList& list) {
    const std::string items = write_json(items_json(list.items));
    sql::Statement size(db,
                        "SELECT coalesce(sum(length(CAST(title AS BLOB)) + length(CAST(note AS BLOB)) + "
                        "length(CAST(items AS BLOB))), 0) FROM lists WHERE uid = ?1 AND id <> ?2");
    size.bind(1, uid).bind(2, list.id);
    size.step();
    const std::size_t adds = list.title.size() + list.note.size() + items.size();
    // An update that would pass the byte limit answers too_many even when the id turns out not to
    // be the user's.
    if (static_cast<std::size_t>(size.integer(0)) + adds > kMaxListsBytes) return SaveListOutcome::too_many;
    if (list.id.empty()) {
        // The count cap applies only when creating a list.
        if (count(db, "SELECT count(*) FROM lists WHERE uid = ?1", uid) >= kMaxLists) return SaveListOutcome::too_many;
        sql::Statement s(db, "INSERT INTO lists (id, uid, title, note, items) VALUES (?1, ?2, ?3, ?4, ?5)");
        s.bind(1, random_hex(12)).bind(2, uid).bind(3, list.title).bind(4, list.note).bind(5, items).run();
        return SaveListOutcome::saved;
    }
    sql::Statement s(db, "UPDATE lists SET title = ?3, note = ?4, items = ?5 WHERE id = ?1 AND uid = ?2");
    s.bind(1, list.id).bind(2, uid).bind(3, list.title).bind(4, list.note).bind(5, items).run();
    // Zero changed rows means no list of that id belongs to the user.
    return sqlite3_changes(db) > 0 ? SaveListOutcome::saved : SaveListOutcome::not_found;
}

bool remove_list(sqlite3* db, const std::string& uid, const std::string& id) {
    sql::Statement s(db, "DELETE FROM lists WHERE id = ?1 AND uid = ?2");
    s.bind(1, id).bind(2, uid).run();
    return sqlite3_changes(db) > 0;
}

// Order matters here. The user's own companion rows go while the user's diary ids can still be
// found. The together reset must run before the user's companion rows on others' entries are
// deleted, since it finds those entries through those rows.
void erase_film(sqlite3* db, const std::string& uid) {
    for (const char* text : {
             "DELETE FROM diary_companions WHERE entry_id IN (SELECT id FROM diary WHERE uid = ?1)",
             // Others' entries watched only with this user are no longer watched together.
             "UPDATE diary SET together = 0 WHERE id IN (SELECT entry_id FROM diary_companions WHERE uid = ?1) "
             "AND NOT EXISTS (SELECT 1 FROM diary_companions c WHERE c.entry_id = diary.id AND c.uid <> ?1)",
             "DELETE FROM diary_companions WHERE uid = ?1",
             "DELETE FROM diary WHERE uid = ?1",
             "DELETE FROM watchlist WHERE uid = ?1",
             "DELETE FROM favorites WHERE uid = ?1",
             "DELETE FROM lists WHERE uid = ?1",
         }) {
        sql::Statement s(db, text);
        s.bind(1, uid).run();
    }
}

}  // namespace ruvo::rooms::social
