#include "core/worker_pool.h"

#include <exception>
#include <string>

#include "core/log.h"

namespace ruvo {

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // While ending, the threads there are finish the queue; the list of threads stays put.
        if (!stopping_ && idle_ < tasks_.size() && threads_.size() < max_threads_) {
            threads_.emplace_back([this] { run(); });
        }
    }
    wake_.notify_one();
}

namespace {

// A task that throws is logged and the thread takes the next one.
void run_guarded(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& error) {
        log_error(std::string("a task on a worker failed: ") + error.what());
    } catch (...) {
        log_error("a task on a worker failed");
    }
}

}  // namespace

void WorkerPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (tasks_.empty()) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        run_guarded(task);
        lock.lock();
    }
}

}  // namespace ruvo
