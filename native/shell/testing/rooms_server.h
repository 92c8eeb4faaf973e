#pragma once

#include <optional>
#include <string>

#include "shell/testing/process.h"

namespace ruvo::testing {

// The real ruvo-rooms in development mode on a free loopback port, its database in `folder`.
// Stopped with its process group when dropped.
class RoomsServer {
public:
    RoomsServer(const std::string& binary, const std::string& folder);
    // "http://127.0.0.1:P"; empty when it did not start (then `log` says why).
    const std::string& url() const { return url_; }
    std::string log() { return process_.stderr_text(); }
    // Ends it as a user's script does when its window closes: SIGTERM.
    void stop();

private:
    Child process_;
    std::string url_;
};

}  // namespace ruvo::testing
