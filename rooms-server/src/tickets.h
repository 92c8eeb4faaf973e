#pragma once
// One-time tickets that admit a user's WebSocket into one room for a short while.

#include "steady_now.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace ruvo::rooms {

class TicketBook {
public:
    TicketBook(SteadyClock::duration lifetime, SteadyNow now) : lifetime_(lifetime), now_(std::move(now)) {}

    // A fresh ticket for the user and room.
    std::string issue(const std::string& uid, const std::string& code);

    // Uses the ticket up: answers its user when it was issued for `code` and has not expired.
    // A ticket is gone after its first presentation, whatever the answer.
    std::optional<std::string> redeem(const std::string& ticket, const std::string& code);

private:
    struct Entry {
        std::string uid;
        std::string code;
        SteadyClock::time_point expires;
    };
    void drop_expired(SteadyClock::time_point now);

    const SteadyClock::duration lifetime_;
    const SteadyNow now_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    // Tickets in the order they expire (one lifetime for all: the order of issue), redeemed
    // ones included until then, so that dropping the expired never looks at the live ones.
    std::deque<std::pair<SteadyClock::time_point, std::string>> expiry_;
};

}  // namespace ruvo::rooms
