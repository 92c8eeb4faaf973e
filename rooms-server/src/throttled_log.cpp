/*
 * Drops any line that comes within the interval of the last one written, and adds the count of
 * dropped lines to the next line it does write.
 */
#include "throttled_log.h"

#include <iostream>

namespace ruvo::rooms {

void ThrottledLog::write(std::string_view line) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (last_ && now - *last_ < interval_) {
        ++held_back_;
        return;
    }
    last_ = now;
    std::cerr << "ruvo-rooms: " << line;
    if (held_back_) std::cerr << " (and " << held_back_ << " more like it)";
    std::cerr << std::endl;
    held_back_ = 0;
}

}  // namespace ruvo::rooms
