#include "core/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>

namespace ruvo {
namespace {

TEST(BlockingPool, StartsEveryWaitAtOnceUpToItsLimit) {
    std::atomic<int> done{0};
    {
        // Declared before the pool, so that they outlive the threads that are still leaving wait().
        std::latch all_waiting(12);
        std::latch release(1);
        BlockingPool pool(12);
        for (int i = 0; i < 12; ++i) {
            pool.post([&] {
                all_waiting.count_down();
                release.wait();
                ++done;
            });
        }
        // Twelve tasks that each wait for the others can only finish when all run at once.
        all_waiting.wait();
        release.count_down();
    }
    EXPECT_EQ(done, 12);
}

TEST(BlockingPool, QueuesBeyondItsLimitAndReusesIdleThreads) {
    std::atomic<int> done{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    {
        BlockingPool pool(2);
        for (int i = 0; i < 50; ++i) {
            pool.post([&] {
                std::lock_guard hold(mutex);
                threads.insert(std::this_thread::get_id());
                ++done;
            });
        }
    }
    EXPECT_EQ(done, 50);
    EXPECT_LE(threads.size(), 2u);
}

}  // namespace
}  // namespace ruvo
