#include "core/call_budget.h"

#include <algorithm>

#include "core/acl.h"

namespace ruvo {
namespace {

// Two hundred times what the bridge script reports by itself while a title plays (about 1.2 KB
// a second), and a full bucket lets one call of the longest size through; a call costs at least
// a kilobyte, so at most 256 calls a second.
constexpr std::size_t kStreamingBytesPerSecond = 256 * 1024;
constexpr std::size_t kStreamingCallCost = 1024;

}  // namespace

CallBudget::CallBudget(std::size_t bytes_per_second, std::size_t most_held, std::size_t cost_per_call,
                       Clock::time_point now)
    : bytes_per_second_(static_cast<double>(bytes_per_second)),
      most_held_(static_cast<double>(most_held)),
      cost_per_call_(static_cast<double>(cost_per_call)),
      held_(most_held_),
      filled_(now) {}

bool CallBudget::take(std::size_t bytes, Clock::time_point now) {
    if (now > filled_) {
        const double seconds = std::chrono::duration<double>(now - filled_).count();
        held_ = std::min(most_held_, held_ + seconds * bytes_per_second_);
        filled_ = now;
    }
    const double cost = static_cast<double>(bytes) + cost_per_call_;
    if (cost > held_) return false;
    held_ -= cost;
    return true;
}

std::optional<CallBudgetTerms> call_budget_terms(std::string_view webview_label) {
    const auto longest = longest_call(webview_label);
    if (!longest) return std::nullopt;
    return CallBudgetTerms{kStreamingBytesPerSecond, *longest + kStreamingCallCost, kStreamingCallCost};
}

std::optional<CallBudget> call_budget(std::string_view webview_label, CallBudget::Clock::time_point now) {
    const auto terms = call_budget_terms(webview_label);
    if (!terms) return std::nullopt;
    return CallBudget(terms->bytes_per_second, terms->most_held, terms->cost_per_call, now);
}

}  // namespace ruvo
