#include "memory_policy.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace ruvo::rooms {

namespace {

// Larger than what an ordinary film page and its reply take on one thread, so that they come from
// the arena and stay there for the next request. Kept small all the same: every thread has an arena,
// and what each keeps adds up (a page of a megabyte, which only an account filled to its limits
// makes, is still mapped on its own).
constexpr int kMapThreshold = 1 << 20;
constexpr int kTrimThreshold = 2 << 20;

std::size_t resident_bytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long size = 0, resident = 0;
    const bool read = std::fscanf(statm, "%lu %lu", &size, &resident) == 2;
    std::fclose(statm);
    return read ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

void keep_working_memory() {
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

std::size_t unused_resident_bytes() {
    const struct mallinfo2 info = mallinfo2();
    const std::size_t used = info.uordblks + info.hblkhd;
    const std::size_t resident = resident_bytes();
    return resident > used ? resident - used : 0;
}

MemoryReturn::MemoryReturn(boost::asio::io_context& ioc, std::chrono::milliseconds period, std::size_t slack)
    : timer_(ioc), period_(period), slack_(slack), unused_after_trim_(unused_resident_bytes()) {
    wait();
}

void MemoryReturn::wait() {
    timer_.expires_after(period_);
    timer_.async_wait([this](const boost::system::error_code& ec) {
        if (ec) return;
        const std::size_t unused = unused_resident_bytes();
        if (unused > unused_after_trim_ + slack_) {
            malloc_trim(0);
            unused_after_trim_ = unused_resident_bytes();
        } else {
            unused_after_trim_ = std::min(unused_after_trim_, unused);
        }
        wait();
    });
}

}  // namespace ruvo::rooms
