/*
 * Keeps per-user counts of admitted requests and held reply bytes under one mutex, with a queue
 * that lets one handler per user run at a time. A Share's destructor gives back its request and
 * its bytes, and erases the user's entry with the last request. Each take_turn must be followed by
 * end_turn, or the user's queue never advances.
 */
#include "user_shares.h"

#include <utility>

namespace ruvo::rooms {

std::optional<UserShares::Share> UserShares::admit(const std::string& uid) {
    std::lock_guard hold(state_->mutex);
    Held& held = state_->held[uid];
    if (held.requests >= state_->limits.requests) return std::nullopt;
    ++held.requests;
    return Share(state_, uid);
}

UserShares::Share::Share(Share&& other) noexcept
    : state_(std::move(other.state_)), uid_(std::move(other.uid_)), reply_bytes_(other.reply_bytes_) {}

UserShares::Share::~Share() {
    const auto state = state_.lock();
    if (!state) return;
    std::lock_guard hold(state->mutex);
    const auto it = state->held.find(uid_);
    if (it == state->held.end()) return;
    it->second.reply_bytes -= reply_bytes_;
    if (--it->second.requests == 0) state->held.erase(it);
}

bool UserShares::Share::hold_reply(std::size_t bytes) {
    const auto state = state_.lock();
    if (!state) return true;
    std::lock_guard hold(state->mutex);
    Held& held = state->held[uid_];
    // The reply_bytes > 0 test lets a lone reply through however large: with the 16 MiB default,
    // 10 MiB held plus 8 MiB is refused, but 0 held plus 20 MiB passes.
    if (held.reply_bytes > 0 && held.reply_bytes + bytes > state->limits.reply_bytes) return false;
    held.reply_bytes += bytes;
    reply_bytes_ += bytes;
    return true;
}

void UserShares::Share::take_turn(std::function<void()> handle) {
    if (const auto state = state_.lock()) {
        std::lock_guard hold(state->mutex);
        Held& held = state->held[uid_];
        if (held.handling) {
            held.waiting.push_back(std::move(handle));
            return;
        }
        held.handling = true;
    }
    // Runs outside the lock: a handler calling end_turn or another Share method on this thread
    // would otherwise deadlock on the non-recursive mutex.
    handle();
}

void UserShares::Share::end_turn() {
    std::function<void()> next;
    {
        const auto state = state_.lock();
        if (!state) return;
        std::lock_guard hold(state->mutex);
        Held& held = state->held[uid_];
        if (held.waiting.empty()) {
            held.handling = false;
            return;
        }
        next = std::move(held.waiting.front());
        held.waiting.pop_front();
    }
    next();
}

}  // namespace ruvo::rooms
