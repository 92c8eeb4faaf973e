#pragma once
// Which user each clientId belongs to. Every member's clientId is shown to the whole room, so a
// clientId stays with the user who first greeted with it: nobody else can take it up and keep
// that user's page out. One record serves all rooms and outlives a room that was put away.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ruvo::room {

// A page load makes a new clientId, so a user needs only their latest few. Each user's own
// greetings push out only their own oldest, never another user's.
inline constexpr std::size_t kClientIdsPerUser = 16;

class ClientIdOwners {
public:
    // Any thread. True when `client_id` is free or already `uid`'s; it is then `uid`'s, as their
    // latest. False when another user holds it.
    bool claim(const std::string& client_id, const std::string& uid);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> owner_;               // clientId -> uid
    std::unordered_map<std::string, std::deque<std::string>> latest_;  // uid -> clientIds, oldest first
};

}  // namespace ruvo::room
