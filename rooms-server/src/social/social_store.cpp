/*
 * Reads and writes profiles, friendships and friend requests through statements on a connection
 * the caller supplies, and deletes a user's social rows. Profiles are created on demand:
 * load_profile inserts a row with a fresh friend code the first time it finds none, and
 * edit_profile calls it first so its updates have a row to change. A friendship is stored as two
 * rows, one per direction. make_friends writes both rows and clears pending requests either way,
 * while remove_friend and erase_user delete both. Limits from limits.h cap each user's friends and
 * their pending requests, sent and received.
 */
#include "social/social_store.h"

#include "image_owners.h"
#include "random.h"
#include "social/film_store.h"
#include "social/invite_store.h"
#include "social/limits.h"
#include "sqlite.h"

#include <sqlite3.h>

namespace ruvo::rooms::social {

namespace {

std::optional<std::string> optional_text(const sql::Statement& s, int column) {
    // SQL NULL becomes no value, which keeps an unset handle or position apart from a text.
    if (s.is_null(column)) return std::nullopt;
    return s.text(column);
}

int count(sqlite3* db, const char* text, const std::string& uid) {
    // Binds the uid as ?1 and reads column 0 of the first row. It is used only with count(*)
    // queries, which always return exactly one row.
    sql::Statement s(db, text);
    s.bind(1, uid);
    s.step();
    return static_cast<int>(s.integer(0));
}

std::vector<Person> people(sqlite3* db, const char* text, const std::string& uid) {
    sql::Statement s(db, text);
    s.bind(1, uid);
    std::vector<Person> out;
    while (s.step()) out.push_back({s.text(0), s.text(1)});
    return out;
}

void make_friends(sqlite3* db, const std::string& a, const std::string& b, std::int64_t now_ms) {
    // Pending requests in either direction are dropped first, so the pair never shows up both as
    // friends and as a request.
    sql::Statement drop(db,
                        "DELETE FROM friend_requests WHERE (from_uid = ?1 AND to_uid = ?2) "
                        "OR (from_uid = ?2 AND to_uid = ?1)");
    drop.bind(1, a).bind(2, b).run();
    // Writes both a→b and b→a. ON CONFLICT DO NOTHING keeps a row that already exists, along with
    // its original since time.
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
        sql::Statement s(db, "INSERT INTO friends (uid, friend_uid, since) VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING");
        s.bind(1, x).bind(2, y).bind(3, now_ms).run();
    }
}

bool has_room_for_a_friend(sqlite3* db, const std::string& uid) {
    // Counts only the user's own direction rows, which is one row per friend. A user who already
    // has kMaxFriends friends has no room.
    return count(db, "SELECT count(*) FROM friends WHERE uid = ?1", uid) < kMaxFriends;
}

}  // namespace

Profile load_profile(sqlite3* db, const std::string& uid) {
    // The query joins users with profiles, so no row comes back when either one is missing.
    // Columns 5, 7 and 8 may be NULL.
    const auto select = [&]() -> std::optional<Profile> {
        sql::Statement s(db,
                         "SELECT u.uid, u.name, u.avatar_image, u.banner_image, p.friend_code, p.handle, p.bio, "
                         "p.avatar_pos, p.banner_pos FROM users u JOIN profiles p ON p.uid = u.uid WHERE u.uid = ?1");
        s.bind(1, uid);
        if (!s.step()) return std::nullopt;
        return Profile{s.text(0),           s.text(1), s.text(2),           s.text(3),          s.text(4),
                       optional_text(s, 5), s.text(6), optional_text(s, 7), optional_text(s, 8)};
    };
    if (auto profile = select()) return *profile;
    // A code taken by someone else leaves the row unwritten; a new draw almost surely is free.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Each try draws a new code. ON CONFLICT DO NOTHING absorbs a taken code, and the select
        // that follows decides whether the row is now there. When the users row is missing the
        // join never matches, so all eight tries fail and end in sql::raise.
        sql::Statement insert(db, "INSERT INTO profiles (uid, friend_code) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
        insert.bind(1, uid).bind(2, new_room_code()).run();
        if (auto profile = select()) return *profile;
    }
    sql::raise(db, "no profile");
}

bool edit_profile(sqlite3* db, const std::string& uid, const ProfileChanges& changes) {
    // Ensures the profile row exists so that the updates below have a row to change.
    load_profile(db, uid);
    if (changes.handle) {
        std::string key = *changes.handle;
        // Handles are compared through handle_key, the ASCII-lowercased form, so "Ana.B" and
        // "ana.b" collide. The casing as typed is kept in handle.
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        sql::Statement taken(db, "SELECT 1 FROM profiles WHERE handle_key = ?1 AND uid <> ?2");
        taken.bind(1, key).bind(2, uid);
        // This return comes before any other change, so a taken handle cancels the whole edit. The
        // caller's own current handle never counts as taken, because the query excludes the
        // caller's uid.
        if (taken.step()) return false;
        sql::Statement s(db, "UPDATE profiles SET handle = ?2, handle_key = ?3 WHERE uid = ?1");
        s.bind(1, uid).bind(2, *changes.handle).bind(3, key).run();
    }
    // Each single-column update binds the uid as ?1 and the new value as ?2.
    const auto set = [&](const char* text, const std::string& value) {
        sql::Statement s(db, text);
        s.bind(1, uid).bind(2, value).run();
    };
    if (changes.name) set("UPDATE users SET name = ?2 WHERE uid = ?1", *changes.name);
    if (changes.bio) set("UPDATE profiles SET bio = ?2 WHERE uid = ?1", *changes.bio);
    if (changes.avatar_pos) set("UPDATE profiles SET avatar_pos = ?2 WHERE uid = ?1", *changes.avatar_pos);
    if (changes.banner_pos) set("UPDATE profiles SET banner_pos = ?2 WHERE uid = ?1", *changes.banner_pos);
    // Removal writes an empty id, which is how an absent image is stored.
    if (changes.remove_avatar) set("UPDATE users SET avatar_image = ?2 WHERE uid = ?1", "");
    if (changes.remove_banner) set("UPDATE users SET banner_image = ?2 WHERE uid = ?1", "");
    // A dropped image is no longer public once nobody else shows it.
    if (changes.remove_avatar || changes.remove_banner) release_unshown_images(db, uid);
    return true;
}

std::optional<Face> face_of(sqlite3* db, const std::string& uid) {
    // A LEFT JOIN, so a user without a profile row still gets a face, with no handle and no
    // position, and no profile row is created.
    sql::Statement s(db,
                     "SELECT u.uid, u.name, p.handle, u.avatar_image, p.avatar_pos FROM users u "
                     "LEFT JOIN profiles p ON p.uid = u.uid WHERE u.uid = ?1");
    s.bind(1, uid);
    if (!s.step()) return std::nullopt;
    return Face{s.text(0), s.text(1), optional_text(s, 2), s.text(3), optional_text(s, 4)};
}

std::vector<Person> friends_of(sqlite3* db, const std::string& uid) {
    // Sorted by name, with uid breaking ties so that equal names keep a fixed order.
    return people(db,
                  "SELECT u.uid, u.name FROM friends f JOIN users u ON u.uid = f.friend_uid "
                  "WHERE f.uid = ?1 ORDER BY u.name, u.uid",
                  uid);
}

std::vector<Person> requests_to(sqlite3* db, const std::string& uid) {
    // Oldest first by created_at, with uid breaking ties.
    return people(db,
                  "SELECT u.uid, u.name FROM friend_requests r JOIN users u ON u.uid = r.from_uid "
                  "WHERE r.to_uid = ?1 ORDER BY r.created_at, u.uid",
                  uid);
}

std::optional<std::string> uid_by_friend_code(sqlite3* db, const std::string& code) {
    sql::Statement s(db, "SELECT uid FROM profiles WHERE friend_code = ?1");
    s.bind(1, code);
    if (!s.step()) return std::nullopt;
    return s.text(0);
}

bool user_exists(sqlite3* db, const std::string& uid) {
    return count(db, "SELECT count(*) FROM users WHERE uid = ?1", uid) > 0;
}

bool are_friends(sqlite3* db, const std::string& a, const std::string& b) {
    sql::Statement s(db, "SELECT 1 FROM friends WHERE uid = ?1 AND friend_uid = ?2");
    s.bind(1, a).bind(2, b);
    return s.step();
}

std::vector<Person> friends_among(sqlite3* db, const std::string& uid, const std::vector<std::string>& uids) {
    std::vector<Person> out;
    sql::Statement s(db,
                     "SELECT u.name FROM friends f JOIN users u ON u.uid = f.friend_uid "
                     "WHERE f.uid = ?1 AND f.friend_uid = ?2");
    // One statement is reused: each pass binds the pair, steps once and resets before the next.
    // Uids that are not friends are skipped, so the output keeps the order of `uids`.
    for (const std::string& other : uids) {
        s.bind(1, uid).bind(2, other);
        // The uid is the one passed in, and the name is the one this server's users table holds.
        if (s.step()) out.push_back({other, s.text(0)});
        s.reset();
    }
    return out;
}

RequestOutcome request_friend(sqlite3* db, const std::string& from, const std::string& to, std::int64_t now_ms) {
    // An existing friendship is reported as friends without touching any request.
    if (are_friends(db, from, to)) return RequestOutcome::friends;
    sql::Statement back(db, "SELECT 1 FROM friend_requests WHERE from_uid = ?1 AND to_uid = ?2");
    back.bind(1, to).bind(2, from);
    // If the other side already asked, this request accepts theirs instead, provided both sides
    // have room under the friend limit.
    if (back.step()) {
        if (!has_room_for_a_friend(db, from) || !has_room_for_a_friend(db, to)) return RequestOutcome::too_many;
        make_friends(db, from, to, now_ms);
        return RequestOutcome::friends;
    }
    sql::Statement again(db, "SELECT 1 FROM friend_requests WHERE from_uid = ?1 AND to_uid = ?2");
    again.bind(1, from).bind(2, to);
    // A repeated request is reported as requested without adding a second row or changing
    // created_at.
    if (again.step()) return RequestOutcome::requested;
    // The caps apply only when a new row would be added: the sender's outgoing requests are
    // checked against kMaxPendingSent and the recipient's incoming ones against
    // kMaxPendingReceived.
    if (count(db, "SELECT count(*) FROM friend_requests WHERE from_uid = ?1", from) >= kMaxPendingSent ||
        count(db, "SELECT count(*) FROM friend_requests WHERE to_uid = ?1", to) >= kMaxPendingReceived) {
        return RequestOutcome::too_many;
    }
    sql::Statement s(db, "INSERT INTO friend_requests (from_uid, to_uid, created_at) VALUES (?1, ?2, ?3)");
    s.bind(1, from).bind(2, to).bind(3, now_ms).run();
    return RequestOutcome::requested;
}

AcceptOutcome accept_request(sqlite3* db, const std::string& me, const std::string& from, std::int64_t now_ms) {
    sql::Statement s(db, "SELECT 1 FROM friend_requests WHERE from_uid = ?1 AND to_uid = ?2");
    s.bind(1, from).bind(2, me);
    if (!s.step()) return AcceptOutcome::no_request;
    // Both sides must have room. On too_many the request stays pending.
    if (!has_room_for_a_friend(db, me) || !has_room_for_a_friend(db, from)) return AcceptOutcome::too_many;
    make_friends(db, me, from, now_ms);
    return AcceptOutcome::friends;
}

void decline_request(sqlite3* db, const std::string& me, const std::string& from) {
    // Deleting a row that is not there is not an error, so declining a request that is already
    // gone changes nothing.
    sql::Statement s(db, "DELETE FROM friend_requests WHERE from_uid = ?1 AND to_uid = ?2");
    s.bind(1, from).bind(2, me).run();
}

void remove_friend(sqlite3* db, const std::string& me, const std::string& other) {
    // Both friendship rows and any request in either direction are deleted, so neither side keeps
    // a stale row.
    for (const char* text :
         {"DELETE FROM friends WHERE (uid = ?1 AND friend_uid = ?2) OR (uid = ?2 AND friend_uid = ?1)",
          "DELETE FROM friend_requests WHERE (from_uid = ?1 AND to_uid = ?2) "
          "OR (from_uid = ?2 AND to_uid = ?1)"}) {
        sql::Statement s(db, text);
        s.bind(1, me).bind(2, other).run();
    }
}

void erase_user(sqlite3* db, const std::string& uid) {
    // Deletes every row where the user appears on either side, then the profile itself. The users
    // row is not touched here; erase_invites and erase_film clear the rest.
    for (const char* text :
         {"DELETE FROM friends WHERE uid = ?1 OR friend_uid = ?1",
          "DELETE FROM friend_requests WHERE from_uid = ?1 OR to_uid = ?1", "DELETE FROM profiles WHERE uid = ?1"}) {
        sql::Statement s(db, text);
        s.bind(1, uid).run();
    }
    erase_invites(db, uid);
    erase_film(db, uid);
}

}  // namespace ruvo::rooms::social
