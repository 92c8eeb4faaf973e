/*
 * Runs an io_context on the calling thread in spite of handler exceptions, and counts the cores
 * the process may use.
 */
#include "io_runner.h"

#include "throttled_log.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

namespace ruvo::rooms {

void run_until_stopped(boost::asio::io_context& ioc) {
    static ThrottledLog log(std::chrono::seconds(1));
    for (;;) {
        try {
            // run returns normally once stopped or out of work; after an exception it is called
            // again and goes on with the remaining handlers.
            ioc.run();
            return;
        } catch (const std::exception& e) {
            log.write(std::string("a handler failed: ") + e.what());
        } catch (...) {
            log.write("a handler failed");
        }
    }
}

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace ruvo::rooms
