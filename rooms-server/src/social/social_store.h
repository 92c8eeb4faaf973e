#pragma once
// The social records in SQLite. Every function runs on a connection that the caller holds
// inside one transaction (Storage::transact), so that a multi-row change lands whole or not at all.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace ruvo::rooms::social {

struct Profile {
    std::string uid;
    std::string name;
    std::string avatar_image;  // image id, empty when none
    std::string banner_image;
    std::string friend_code;
    std::optional<std::string> handle;
    std::string bio;
    std::optional<std::string> avatar_pos;  // ImagePos as compact JSON
    std::optional<std::string> banner_pos;
};

struct Person {
    std::string uid;
    std::string name;
};

// The user's profile, created with a fresh friend code on first use. The user must exist.
Profile load_profile(sqlite3* db, const std::string& uid);

// Changes of one profile edit; a member left empty is not changed.
struct ProfileChanges {
    std::optional<std::string> name;
    std::optional<std::string> handle;  // already checked against the handle rule
    std::optional<std::string> bio;
    std::optional<std::string> avatar_pos;
    std::optional<std::string> banner_pos;
    bool remove_avatar = false;
    bool remove_banner = false;
};
// False, changing nothing, when another user holds the handle (compared without regard to case).
bool edit_profile(sqlite3* db, const std::string& uid, const ProfileChanges& changes);

// What others see of a user on a face.
struct Face {
    std::string uid;
    std::string name;
    std::optional<std::string> handle;
    std::string avatar_image;               // image id, empty when none
    std::optional<std::string> avatar_pos;  // ImagePos as compact JSON
};
// None for a user this server does not know. Creates nothing.
std::optional<Face> face_of(sqlite3* db, const std::string& uid);

std::vector<Person> friends_of(sqlite3* db, const std::string& uid);
// Requests the user has received and not answered, oldest first.
std::vector<Person> requests_to(sqlite3* db, const std::string& uid);

std::optional<std::string> uid_by_friend_code(sqlite3* db, const std::string& code);
bool user_exists(sqlite3* db, const std::string& uid);
bool are_friends(sqlite3* db, const std::string& a, const std::string& b);
// Those of `uids` who are friends of `uid`, in the given order, with the names this server knows them by.
std::vector<Person> friends_among(sqlite3* db, const std::string& uid, const std::vector<std::string>& uids);

enum class RequestOutcome { friends, requested, too_many };
// Asks `to` for a friendship. A request `to` already sent the other way is accepted instead.
RequestOutcome request_friend(sqlite3* db, const std::string& from, const std::string& to, std::int64_t now_ms);

enum class AcceptOutcome { friends, no_request, too_many };
AcceptOutcome accept_request(sqlite3* db, const std::string& me, const std::string& from, std::int64_t now_ms);
void decline_request(sqlite3* db, const std::string& me, const std::string& from);
// Ends the friendship and drops any request between the two.
void remove_friend(sqlite3* db, const std::string& me, const std::string& other);

// Removes the user's profile, their side of every friendship and every request to or from them,
// their invitations, their film diary and collections, and their name from others' diaries.
void erase_user(sqlite3* db, const std::string& uid);

}  // namespace ruvo::rooms::social
