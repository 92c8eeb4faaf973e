#pragma once

#include <boost/asio/io_context.hpp>

namespace ruvo::rooms {

// Runs `ioc` on the calling thread until it is stopped or out of work. An exception that
// escapes a handler (a failed allocation among them) ends that handler's work only: it is
// logged and the thread goes on with the next handler.
void run_until_stopped(boost::asio::io_context& ioc);

// The cores this process may run on, at least one: fewer than the machine has when it is pinned
// to some (a container's CPU set, taskset), where a thread per core of the machine would only
// take turns.
unsigned usable_cores();

}  // namespace ruvo::rooms
