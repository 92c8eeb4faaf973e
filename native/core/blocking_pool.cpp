/*
 * Runs posted tasks on up to max_threads threads that share one queue under mutex_. post adds a
 * thread only when queued tasks outnumber idle threads; each thread loops in run until stopping_
 * is set.
 */
#include "core/blocking_pool.h"

namespace ruvo {

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads) {}

BlockingPool::~BlockingPool() {
    {
        std::lock_guard hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void BlockingPool::post(std::function<void()> task) {
    {
        std::lock_guard hold(mutex_);
        tasks_.push_back(std::move(task));
        if (idle_ < tasks_.size() && threads_.size() < max_threads_) threads_.emplace_back([this] { run(); });
    }
    wake_.notify_one();
}

void BlockingPool::run() {
    std::unique_lock hold(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(hold, [&] { return stopping_ || !tasks_.empty(); });
        --idle_;
        // Stopping ends a thread only once the queue is empty, so the destructor drains queued
        // tasks before joining.
        if (tasks_.empty()) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        hold.unlock();
        task();
        hold.lock();
    }
}

}  // namespace ruvo
