#pragma once
// Which user each clientId belongs to. Every member's clientId is shown to the whole room, so a
// clientId stays with the user who first greeted with it: nobody else can take it up and keep
// that user's page out. One record serves all rooms and outlives a room that was put away, and,
// kept on disk, a restart of the server.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ruvo::room {

// A page load makes a new clientId, so a user needs only their latest few. Each user's own
// greetings push out only their own oldest, never another user's.
inline constexpr std::size_t kClientIdsPerUser = 16;

// Where the claims outlive the process. The record in memory decides while the server runs; the
// kept one answers for the clientIds claimed before it started.
class KeptClientIds {
public:
    virtual ~KeptClientIds() = default;
    // The user holding `client_id` when the record was last written; none when nobody did.
    virtual std::optional<std::string> owner(const std::string& client_id) = 0;
    // `client_id` is now `uid`'s latest; the kept record holds the latest kClientIdsPerUser of each
    // user. Called in the order of the claims; does not wait for the disk.
    virtual void claimed(const std::string& client_id, const std::string& uid) = 0;
};

class ClientIdOwners {
public:
    // `kept`: none keeps the record in memory only.
    explicit ClientIdOwners(KeptClientIds* kept = nullptr) : kept_(kept) {}

    // Any thread. True when `client_id` is free or already `uid`'s; it is then `uid`'s, as their
    // latest. False when another user holds it.
    bool claim(const std::string& client_id, const std::string& uid);

private:
    KeptClientIds* kept_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> owner_;               // clientId -> uid
    std::unordered_map<std::string, std::deque<std::string>> latest_;  // uid -> clientIds, oldest first
};

}  // namespace ruvo::room
