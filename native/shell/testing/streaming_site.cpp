#include "shell/testing/streaming_site.h"

#include <chrono>

namespace ruvo::testing {

StreamingSite::StreamingSite(const std::string& node, const std::string& site, const std::string& folder,
                             const std::string& clip)
    : process_({node, site, folder, clip}, current_environment(), Input::held_open) {
    // It says "proxy PORT" once it listens: bounded generously, for a loaded machine.
    const auto started = process_.read_line(Clock::now() + std::chrono::seconds(120));
    if (started && started->starts_with("proxy ")) proxy_ = "http://127.0.0.1:" + started->substr(6);
}

std::optional<std::string> StreamingSite::tell(const std::string& word) {
    if (!process_.write_line(word)) return std::nullopt;
    return process_.read_line(Clock::now() + std::chrono::seconds(10));
}

}  // namespace ruvo::testing
