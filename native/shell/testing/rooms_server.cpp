/*
 * Starts ruvo-rooms and waits for the port it reports on standard error, giving the URL a test
 * connects to.
 */
#include "shell/testing/rooms_server.h"

#include <signal.h>

#include <regex>
#include <thread>

namespace ruvo::testing {

// Port 0 has the kernel pick a free port; the server's log is the only place the chosen one
// appears.
RoomsServer::RoomsServer(const std::string& binary, const std::string& folder)
    : process_({binary, "--dev", "--listen", "127.0.0.1:0", "--db", folder + "/rooms.db"}, current_environment()) {
    // It says where it listens once it does.
    const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
    // Polls all of stderr every 20 ms for up to 30 s. It returns with an empty URL on timeout or
    // when the server has already exited.
    for (const auto deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline;) {
        std::smatch port;
        const std::string said = process_.stderr_text();
        if (std::regex_search(said, port, listening)) {
            url_ = "http://127.0.0.1:" + port[1].str();
            return;
        }
        if (!process_.running()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Signals only the server's own pid; the rest of its group is killed when the Child is dropped.
void RoomsServer::stop() {
    ::kill(process_.pid(), SIGTERM);
}

}  // namespace ruvo::testing
