#pragma once
// The clock of the server's time limits (tickets, request rates), passed in so that tests can
// run them in virtual time.

#include <chrono>
#include <functional>

namespace ruvo::rooms {

using SteadyClock = std::chrono::steady_clock;
using SteadyNow = std::function<SteadyClock::time_point()>;

}  // namespace ruvo::rooms
