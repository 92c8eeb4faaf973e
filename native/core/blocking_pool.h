#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ruvo {

// Threads for work that waits a long time (the browser's sign-in result), kept apart from
// the command workers so that no wait holds one. A task starts at once on an idle thread or
// a new one, up to `max_threads`; beyond that it queues. The destructor runs what is queued,
// then joins.
class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads);
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    void post(std::function<void()> task);

private:
    void run();

    const std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ruvo
