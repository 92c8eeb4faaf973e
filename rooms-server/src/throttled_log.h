#pragma once
// A log line that may recur in a storm (out of descriptors, a failing disk): written at most
// once per interval, the next one saying how many were held back meanwhile.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>

namespace ruvo::rooms {

class ThrottledLog {
public:
    using Clock = std::chrono::steady_clock;

    explicit ThrottledLog(Clock::duration interval = std::chrono::seconds(10)) : interval_(interval) {}

    // Any thread: writes "ruvo-rooms: <line>" to stderr unless one was written within the interval.
    void write(std::string_view line);

private:
    const Clock::duration interval_;
    std::mutex mutex_;
    std::optional<Clock::time_point> last_;
    std::size_t held_back_ = 0;
};

}  // namespace ruvo::rooms
