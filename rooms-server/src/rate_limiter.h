#pragma once
// At most `limit` events per key within a sliding window.

#include "steady_now.h"

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace ruvo::rooms {

class RateLimiter {
public:
    RateLimiter(int limit, SteadyClock::duration window, SteadyNow now)
        : limit_(limit), window_(window), now_(std::move(now)) {}

    // Counts the event and answers true when the key is still within its limit.
    bool allow(const std::string& key);

private:
    const int limit_;
    const SteadyClock::duration window_;
    const SteadyNow now_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<SteadyClock::time_point>> events_;
};

}  // namespace ruvo::rooms
