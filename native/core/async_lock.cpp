/*
 * Passes one lock between continuations. acquire either runs its continuation at once or queues
 * it. Each release hands the lock straight to the next waiter through that waiter's own executor,
 * and held_ stays true throughout.
 */
#include "core/async_lock.h"

#include <memory>

namespace ruvo {

void AsyncLock::Hold::release() {
    // exchange makes release idempotent, so a moved-from or already released Hold does nothing
    // when it is destroyed.
    if (AsyncLock* lock = std::exchange(lock_, nullptr)) lock->hand_over();
}

void AsyncLock::acquire(const Spawn& resume, UniqueFunction<void(Hold)> then) {
    {
        std::lock_guard guard(mutex_);
        if (held_) {
            waiters_.push_back({resume, std::move(then)});
            return;
        }
        held_ = true;
    }
    then(Hold(*this));
}

void AsyncLock::hand_over() {
    Waiter next;
    {
        std::lock_guard guard(mutex_);
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    // The lock stays held, now on behalf of `next`. The executor takes copyable tasks only.
    auto then = std::make_shared<UniqueFunction<void(Hold)>>(std::move(next.then));
    next.resume([this, then] { (*then)(Hold(*this)); });
}

}  // namespace ruvo
