/*
 * Issues random tickets bound to a user and a room code, each usable once before its lifetime
 * ends. Every issue first purges the expired entries, so the map holds only tickets issued within
 * one lifetime.
 */
#include "tickets.h"

#include "random.h"

namespace ruvo::rooms {

std::string TicketBook::issue(const std::string& uid, const std::string& code) {
    const auto now = now_();
    std::string ticket = random_hex(16);
    std::lock_guard lock(mutex_);
    drop_expired(now);
    entries_[ticket] = Entry{uid, code, now + lifetime_};
    expiry_.emplace_back(now + lifetime_, ticket);
    return ticket;
}

std::optional<std::string> TicketBook::redeem(const std::string& ticket, const std::string& code) {
    const auto now = now_();
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(ticket);
    if (it == entries_.end()) return std::nullopt;
    Entry entry = std::move(it->second);
    entries_.erase(it);
    // The entry is already erased, so a wrong code or a late presentation still uses the ticket
    // up.
    if (entry.code != code || now >= entry.expires) return std::nullopt;
    return entry.uid;
}

void TicketBook::drop_expired(SteadyClock::time_point now) {
    while (!expiry_.empty() && now >= expiry_.front().first) {
        entries_.erase(expiry_.front().second);
        expiry_.pop_front();
    }
}

}  // namespace ruvo::rooms
