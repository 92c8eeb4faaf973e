/*
 * Each key keeps the times of its allowed events, oldest first; expired times are dropped on the
 * key's next call.
 */
#include "rate_limiter.h"

namespace ruvo::rooms {

bool RateLimiter::allow(const std::string& key) {
    const auto now = now_();
    std::lock_guard lock(mutex_);
    auto& times = events_[key];
    while (!times.empty() && now - times.front() >= window_) times.pop_front();
    // Refused events are not recorded, so retrying does not extend the block.
    if (static_cast<int>(times.size()) >= limit_) return false;
    times.push_back(now);
    return true;
}

}  // namespace ruvo::rooms
