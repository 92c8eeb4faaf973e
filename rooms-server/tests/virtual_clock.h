#pragma once
// Time that moves only when a test moves it, readable from the server's threads.

#include "steady_now.h"

#include <atomic>

namespace ruvo::rooms::test {

class VirtualClock {
public:
    SteadyNow reader() {
        return [this] { return SteadyClock::time_point(SteadyClock::duration(ticks_.load())); };
    }
    void advance(SteadyClock::duration by) { ticks_ += by.count(); }

private:
    std::atomic<SteadyClock::rep> ticks_{0};
};

}  // namespace ruvo::rooms::test
