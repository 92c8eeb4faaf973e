#pragma once
// Room invitations in SQLite, on a connection held inside one transaction (Storage::transact).

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace ruvo::rooms::social {

struct Invite {
    std::string id;
    std::string room;
    std::string from_name;
    std::string title;  // the room's title
};

enum class InviteOutcome { sent, not_friend, no_such_room, too_many };
// Invites the friend `to` into the room `code`. Inviting the same friend into the same room again
// replaces the earlier invitation.
InviteOutcome send_invite(sqlite3* db, const std::string& from, const std::string& to, const std::string& code,
                          std::int64_t now_ms);

// The user's invitations not yet dismissed nor expired, into rooms that still exist, newest first.
std::vector<Invite> invites_to(sqlite3* db, const std::string& uid, std::int64_t now_ms);

// False when the user has no such invitation.
bool dismiss_invite(sqlite3* db, const std::string& uid, const std::string& id);

// Removes every invitation the user sent or received, and those into the user's rooms. Runs
// before the rooms go.
void erase_invites(sqlite3* db, const std::string& uid);

}  // namespace ruvo::rooms::social
