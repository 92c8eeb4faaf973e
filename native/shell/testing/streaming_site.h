#pragma once

#include <optional>
#include <string>

#include "shell/testing/process.h"

namespace ruvo::testing {

// The fake streaming site (web/tests/streaming-site) under Node, answering for the service's host
// names behind a loopback proxy, with its files in `folder`. It ends when its input closes, so it
// goes with a crashed test; stopped with its process group when dropped.
class StreamingSite {
public:
    StreamingSite(const std::string& node, const std::string& site, const std::string& folder, const std::string& clip);
    // "http://127.0.0.1:P", for RUVO_E2E_PROXY; empty when it did not start (then `log` says why).
    const std::string& proxy() const { return proxy_; }
    std::string log() { return process_.stderr_text(); }
    // Tells the site a word of its input (`hold`, `release`) and answers its reply, or nullopt
    // when none came in 10 s.
    std::optional<std::string> tell(const std::string& word);

private:
    Child process_;
    std::string proxy_;
};

}  // namespace ruvo::testing
