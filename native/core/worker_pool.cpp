#include "core/worker_pool.h"

#include <exception>
#include <string>

#include "core/log.h"

namespace ruvo {

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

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
    }
    wake_.notify_one();
}

namespace {

// A task that throws is logged and the worker takes the next one.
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
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        run_guarded(task);
    }
}

}  // namespace ruvo
