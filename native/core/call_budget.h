#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace ruvo {

// What a webview's calls may cost per second, as a bucket that fills at a steady rate up to a
// limit and that each call empties by its size plus a fixed cost per call. A call that finds
// too little in it is dropped before anything reads it.
class CallBudget {
public:
    using Clock = std::chrono::steady_clock;

    CallBudget(std::size_t bytes_per_second, std::size_t most_held, std::size_t cost_per_call, Clock::time_point now);

    // Takes the call's cost when the bucket holds it; false, taking nothing, when not.
    bool take(std::size_t bytes, Clock::time_point now);

private:
    double bytes_per_second_;
    double most_held_;
    double cost_per_call_;
    double held_;
    Clock::time_point filled_;
};

// What a budget allows: its bucket fills at `bytes_per_second` up to `most_held`, and each call
// costs its size plus `cost_per_call`.
struct CallBudgetTerms {
    std::size_t bytes_per_second, most_held, cost_per_call;
};

// The terms of a webview's budget; nullopt: no budget.
std::optional<CallBudgetTerms> call_budget_terms(std::string_view webview_label);

// The budget of a webview's calls, full at `now`; nullopt: no budget. The streaming page's
// bridge reports a snapshot of a few hundred bytes a few times a second, more with its media
// events and its diagnostics once per document; a page that sent reports just under the size bound, or of 60
// KB 23 times a second, held up the page's own commands for seconds and grew the program by
// hundreds of megabytes: the cost is the bytes per second, not the size of one report. The page
// in "main" is the program's own.
std::optional<CallBudget> call_budget(std::string_view webview_label, CallBudget::Clock::time_point now);

// The refusal of a call over the budget.
inline constexpr std::string_view kCallOverBudget = "call over budget";

}  // namespace ruvo
