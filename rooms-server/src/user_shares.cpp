#include "user_shares.h"

#include <utility>

namespace ruvo::rooms {

std::optional<UserShares::Share> UserShares::admit(const std::string& uid) {
    std::lock_guard hold(mutex_);
    Held& held = held_[uid];
    if (held.requests >= limits_.requests) return std::nullopt;
    ++held.requests;
    return Share(this, uid);
}

void UserShares::release(const std::string& uid, std::size_t reply_bytes) {
    std::lock_guard hold(mutex_);
    const auto it = held_.find(uid);
    if (it == held_.end()) return;
    it->second.reply_bytes -= reply_bytes;
    if (--it->second.requests == 0) held_.erase(it);
}

UserShares::Share::Share(Share&& other) noexcept
    : shares_(std::exchange(other.shares_, nullptr)), uid_(std::move(other.uid_)), reply_bytes_(other.reply_bytes_) {}

UserShares::Share::~Share() {
    if (shares_) shares_->release(uid_, reply_bytes_);
}

bool UserShares::Share::hold_reply(std::size_t bytes) {
    std::lock_guard hold(shares_->mutex_);
    Held& held = shares_->held_[uid_];
    if (held.reply_bytes > 0 && held.reply_bytes + bytes > shares_->limits_.reply_bytes) return false;
    held.reply_bytes += bytes;
    reply_bytes_ += bytes;
    return true;
}

void UserShares::Share::take_turn(std::function<void()> handle) {
    {
        std::lock_guard hold(shares_->mutex_);
        Held& held = shares_->held_[uid_];
        if (held.handling) {
            held.waiting.push_back(std::move(handle));
            return;
        }
        held.handling = true;
    }
    handle();
}

void UserShares::Share::end_turn() {
    std::function<void()> next;
    {
        std::lock_guard hold(shares_->mutex_);
        Held& held = shares_->held_[uid_];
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
