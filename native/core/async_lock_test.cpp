#include "core/async_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/worker_pool.h"

namespace ruvo {
namespace {

// A caller that finds the lock held leaves its thread free: with one worker and the lock held
// by the test, the worker still runs other work, and the waiters run in their order once the
// lock is released.
TEST(AsyncLock, WaitersHoldNoThreadAndGoOnInTheirOrder) {
    std::vector<int> order;
    std::promise<void> all_done;
    std::promise<void> other_work;
    AsyncLock lock;  // outlives the pool's threads
    {
        WorkerPool worker(1);
        const Spawn resume = [&worker](std::function<void()> task) { worker.post(std::move(task)); };
        std::optional<AsyncLock::Hold> held;
        lock.acquire(resume, [&](AsyncLock::Hold hold) { held.emplace(std::move(hold)); });
        ASSERT_TRUE(held);
        for (int i = 0; i < 20; ++i) {
            worker.post([&, i] {
                lock.acquire(resume, [&, i](AsyncLock::Hold hold) {
                    order.push_back(i);
                    hold.release();
                    if (i == 19) all_done.set_value();
                });
            });
        }
        worker.post([&] { other_work.set_value(); });
        other_work.get_future().get();  // ran although twenty callers wait for the lock
        EXPECT_TRUE(order.empty());
        held.reset();
        all_done.get_future().get();
    }
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
}

// Releases racing new callers from many threads: one holder at a time, and every caller runs
// exactly once.
TEST(AsyncLock, OneHolderAtATimeAndEveryCallerRunsOnce) {
    constexpr int kThreads = 6;
    constexpr int kCallsEach = 300;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> ran{0};
    std::promise<void> all_ran;
    AsyncLock lock;  // outlives the pool's threads
    {
        WorkerPool workers(3);
        const Spawn resume = [&workers](std::function<void()> task) { workers.post(std::move(task)); };
        std::vector<std::thread> callers;
        for (int t = 0; t < kThreads; ++t) {
            callers.emplace_back([&] {
                for (int i = 0; i < kCallsEach; ++i) {
                    lock.acquire(resume, [&](AsyncLock::Hold hold) {
                        if (++inside != 1) ++overlaps;
                        --inside;
                        hold.release();
                        if (++ran == kThreads * kCallsEach) all_ran.set_value();
                    });
                }
            });
        }
        for (auto& caller : callers) caller.join();
        all_ran.get_future().get();
    }
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(ran, kThreads * kCallsEach);
}

// A holder that throws still lets the next caller in.
TEST(AsyncLock, AHolderThatThrowsReleasesTheLock) {
    AsyncLock lock;
    const Spawn inline_resume = [](std::function<void()> task) { task(); };
    EXPECT_THROW(lock.acquire(inline_resume, [](AsyncLock::Hold) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    bool next_ran = false;
    lock.acquire(inline_resume, [&](AsyncLock::Hold) { next_ran = true; });
    EXPECT_TRUE(next_ran);
}

}  // namespace
}  // namespace ruvo
