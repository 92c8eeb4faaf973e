#pragma once
// At most `limit` events per key within a sliding window.

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ruvo::rooms {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(int limit, Clock::duration window) : limit_(limit), window_(window) {}

    // Counts the event and answers true when the key is still within its limit.
    bool allow(const std::string& key);

private:
    const int limit_;
    const Clock::duration window_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<Clock::time_point>> events_;
};

}  // namespace ruvo::rooms
