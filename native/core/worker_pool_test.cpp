#include "core/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace ruvo {
namespace {

TEST(WorkerPool, RunsEveryTaskOnItsThreadsAndFinishesTheQueueBeforeEnding) {
    std::atomic<int> done{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    {
        WorkerPool pool(4);
        for (int i = 0; i < 200; ++i) {
            pool.post([&] {
                {
                    std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                }
                ++done;
            });
        }
    }
    EXPECT_EQ(done, 200);
    EXPECT_LE(threads.size(), 4u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(WorkerPool, TasksPostedByTasksWhileEndingStillRun) {
    std::atomic<int> done{0};
    {
        WorkerPool pool(2);
        for (int i = 0; i < 10; ++i) {
            pool.post([&] { pool.post([&] { ++done; }); });
        }
    }
    EXPECT_EQ(done, 10);
}

}  // namespace
}  // namespace ruvo
