#include "io_runner.h"

#include "throttled_log.h"

#include <exception>
#include <string>

namespace ruvo::rooms {

void run_until_stopped(boost::asio::io_context& ioc) {
    static ThrottledLog log(std::chrono::seconds(1));
    for (;;) {
        try {
            ioc.run();
            return;
        } catch (const std::exception& e) {
            log.write(std::string("a handler failed: ") + e.what());
        } catch (...) {
            log.write("a handler failed");
        }
    }
}

}  // namespace ruvo::rooms
