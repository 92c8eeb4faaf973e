/*
 * Keeps room invitations in an invites table. send_invite checks friendship and that the room
 * exists, deletes expired rows for both parties, limits the sender per hour, and replaces an
 * undismissed duplicate before inserting. invites_to reads back live ones joined with the sender's
 * name and the room's title. dismiss_invite only flags a row, and erase_invites deletes a user's
 * rows.
 */
#include "social/invite_store.h"

#include "random.h"
#include "social/limits.h"
#include "social/social_store.h"
#include "sqlite.h"

namespace ruvo::rooms::social {

namespace {

// A count query taking the uid as ?1 and a lower time bound as ?2.
std::int64_t count(sqlite3* db, const char* text, const std::string& uid, std::int64_t since_ms) {
    sql::Statement s(db, text);
    s.bind(1, uid).bind(2, since_ms);
    s.step();
    return s.integer(0);
}

}  // namespace

InviteOutcome send_invite(sqlite3* db, const std::string& from, const std::string& to, const std::string& code,
                          std::int64_t now_ms) {
    if (!are_friends(db, from, to)) return InviteOutcome::not_friend;
    {
        sql::Statement room(db, "SELECT 1 FROM rooms WHERE code = ?1");
        room.bind(1, code);
        if (!room.step()) return InviteOutcome::no_such_room;
    }
    // Rows older than kInviteLifetimeMs are deleted for both the sender and the recipient on each
    // send.
    const std::int64_t expired = now_ms - kInviteLifetimeMs;
    for (const auto& [text, uid] : {std::pair{"DELETE FROM invites WHERE from_uid = ?1 AND created_at < ?2", from},
                                    std::pair{"DELETE FROM invites WHERE to_uid = ?1 AND created_at < ?2", to}}) {
        sql::Statement s(db, text);
        s.bind(1, uid).bind(2, expired).run();
    }
    // Dismissed invitations count too, so that dismissing does not make room for more.
    if (count(db, "SELECT count(*) FROM invites WHERE from_uid = ?1 AND created_at >= ?2", from,
              now_ms - 60 * 60 * 1000) >= kMaxInvitesPerHour) {
        return InviteOutcome::too_many;
    }
    // Only an undismissed earlier invitation is replaced; a dismissed one stays and keeps counting
    // toward the hour.
    sql::Statement earlier(
        db, "DELETE FROM invites WHERE from_uid = ?1 AND to_uid = ?2 AND room_code = ?3 AND dismissed = 0");
    earlier.bind(1, from).bind(2, to).bind(3, code).run();
    sql::Statement s(db,
                     "INSERT INTO invites (id, from_uid, to_uid, room_code, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    s.bind(1, random_hex(12)).bind(2, from).bind(3, to).bind(4, code).bind(5, now_ms).run();
    return InviteOutcome::sent;
}

std::vector<Invite> invites_to(sqlite3* db, const std::string& uid, std::int64_t now_ms) {
    sql::Statement s(db,
                     "SELECT i.id, i.room_code, u.name, r.title FROM invites i "
                     "JOIN users u ON u.uid = i.from_uid JOIN rooms r ON r.code = i.room_code "
                     "WHERE i.to_uid = ?1 AND i.created_at >= ?2 AND i.dismissed = 0 "
                     "ORDER BY i.created_at DESC, i.rowid DESC LIMIT ?3");
    s.bind(1, uid).bind(2, now_ms - kInviteLifetimeMs).bind(3, std::int64_t{kMaxInvitesShown});
    std::vector<Invite> out;
    while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3)});
    return out;
}

// Flags the row rather than deleting it, so it still counts for the sender's hour. Matching to_uid
// means only the recipient can dismiss it.
bool dismiss_invite(sqlite3* db, const std::string& uid, const std::string& id) {
    sql::Statement s(db, "UPDATE invites SET dismissed = 1 WHERE id = ?1 AND to_uid = ?2");
    s.bind(1, id).bind(2, uid).run();
    return sqlite3_changes(db) > 0;
}

// Also matches invitations from others into rooms the user hosts, found through rooms, which is
// why this must run before those rooms are deleted.
void erase_invites(sqlite3* db, const std::string& uid) {
    sql::Statement s(db,
                     "DELETE FROM invites WHERE from_uid = ?1 OR to_uid = ?1 "
                     "OR room_code IN (SELECT code FROM rooms WHERE host_uid = ?1)");
    s.bind(1, uid).run();
}

}  // namespace ruvo::rooms::social
