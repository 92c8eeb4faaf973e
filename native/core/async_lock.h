#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "core/unique_function.h"

namespace ruvo {

// Runs a task elsewhere: where a task that waited goes on (the worker pool, in the program).
using Spawn = std::function<void(std::function<void()>)>;

// A lock with one holder at a time for tasks that must not hold a thread while they wait for
// it. A caller that finds it held leaves its continuation in line and its thread goes on with
// other work; a release hands the lock to the first in line and resumes that one through the
// executor it gave. Not reentrant: a holder that asks again waits for itself.
class AsyncLock {
public:
    // The lock, held; released when this goes away, or earlier by release().
    class Hold {
    public:
        Hold(Hold&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Hold& operator=(Hold&&) = delete;
        ~Hold() { release(); }
        void release();

    private:
        friend class AsyncLock;
        explicit Hold(AsyncLock& lock) : lock_(&lock) {}
        AsyncLock* lock_;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    // Runs `then` holding the lock: at once on this thread when the lock is free, otherwise
    // through `resume` once every caller before it has released it.
    void acquire(const Spawn& resume, UniqueFunction<void(Hold)> then);

private:
    struct Waiter {
        Spawn resume;
        UniqueFunction<void(Hold)> then;
    };
    void hand_over();

    std::mutex mutex_;
    bool held_ = false;
    std::deque<Waiter> waiters_;
};

}  // namespace ruvo
