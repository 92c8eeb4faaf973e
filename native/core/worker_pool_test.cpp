/*
 * Checks WorkerPool from the outside: tasks run off the posting thread, within the thread limit,
 * at once while under it, even when posted during destruction, and after a throwing task. Each
 * test closes the pool's scope first, so the destructor drains the queue and joins before the
 * counts are read.
 */
#include "core/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <stdexcept>

namespace ruvo {
namespace {

TEST(WorkerPool, RunsEveryTaskOnItsThreadsAndFinishesTheQueueBeforeEnding) {
    std::atomic<int> done{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    {
        // At most four threads for 200 tasks, so the set of thread ids can hold at most four.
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

TEST(WorkerPool, StartsEveryWaitAtOnceUpToItsLimit) {
    std::atomic<int> done{0};
    {
        // Declared before the pool, so that they outlive the threads that are still leaving wait().
        std::latch all_waiting(12);
        std::latch release(1);
        // Each post finds fewer idle threads than queued tasks and the limit not yet reached, so
        // each post starts a thread.
        WorkerPool pool(12);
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

TEST(WorkerPool, QueuesBeyondItsLimitAndReusesIdleThreads) {
    std::atomic<int> done{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    {
        WorkerPool pool(2);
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

TEST(WorkerPool, TasksPostedByTasksWhileEndingStillRun) {
    std::atomic<int> done{0};
    {
        WorkerPool pool(2);
        for (int i = 0; i < 10; ++i) {
            // The inner post may come after the destructor has set stopping_; post still queues
            // it, and run returns only once the queue is empty.
            pool.post([&] { pool.post([&] { ++done; }); });
        }
    }
    EXPECT_EQ(done, 10);
}

TEST(WorkerPool, ATaskThatThrowsIsLoggedAndItsThreadTakesTheNextTask) {
    std::atomic<int> done{0};
    ::testing::internal::CaptureStderr();
    {
        // One thread, so the third task runs only if that same thread survived both throws.
        WorkerPool pool(1);
        pool.post([] { throw std::runtime_error("boom"); });
        pool.post([] { throw 1; });
        pool.post([&] { ++done; });
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(done, 1);
    EXPECT_NE(log.find("a task on a worker failed: boom"), std::string::npos) << log;
}

}  // namespace
}  // namespace ruvo
