/*
 * Checks the webview "hbo"'s call budget against calls at set times: a table of cases, each a run
 * of calls with the answer each must get, plus a flood of empty calls and the "main" page's lack
 * of a budget. The numbers say the bucket refills 256 KiB a second and each call costs its bytes
 * plus one KiB.
 */
#include "core/call_budget.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/acl.h"

namespace ruvo {
namespace {

using namespace std::chrono_literals;
using Clock = CallBudget::Clock;

// Every budget starts full at this time; the steps' times count from it.
const Clock::time_point kStart{};

// Calls at given times after the start, each with the answer the budget must give.
struct Step {
    std::chrono::milliseconds at;
    std::size_t bytes;
    bool taken;
};

struct BudgetCase {
    const char* what;
    std::vector<Step> steps;
};

class StreamingBudget : public ::testing::TestWithParam<BudgetCase> {};

constexpr std::size_t kKiB = 1024;

TEST_P(StreamingBudget, TakesWhatTheBucketHoldsAndDropsTheRest) {
    auto budget = call_budget("hbo", kStart);
    ASSERT_TRUE(budget);
    int i = 0;
    for (const Step& step : GetParam().steps) {
        // The case text and call index name the step that failed.
        EXPECT_EQ(budget->take(step.bytes, kStart + step.at), step.taken) << GetParam().what << ", call " << i;
        ++i;
    }
}

// The cases size their calls by it; a full bucket holds one such call with its kilobyte and no
// second.
const std::size_t kLongest = *longest_call("hbo");

// The names are built from the index, as the descriptions hold spaces.
INSTANTIATE_TEST_SUITE_P(
    Calls, StreamingBudget,
    ::testing::Values(
        BudgetCase{"a full bucket lets one call of the longest size through, then nothing until it refills",
                   {{0ms, kLongest, true}, {0ms, kLongest, false}, {0ms, 0, false}, {4ms, 0, true}}},
        BudgetCase{
            "a second refills 256 KiB, the call's own kilobyte included",
            {{0ms, kLongest, true}, {1000ms, 255 * kKiB + 1, false}, {1000ms, 255 * kKiB, true}, {1000ms, 0, false}}},
        BudgetCase{"a dropped call takes nothing: a small one after it passes",
                   {{0ms, kLongest - 3 * kKiB, true}, {0ms, 4 * kKiB, false}, {0ms, 2 * kKiB, true}}},
        BudgetCase{"an hour idle fills the bucket no further than full",
                   {{0ms, 0, true}, {3600s, kLongest, true}, {3600s, 1, false}}},
        BudgetCase{"a clock that goes back adds nothing",
                   {{5000ms, kLongest, true}, {1000ms, 0, false}, {5004ms, 0, true}}},
        BudgetCase{"real reports, 5 KB four times a second for a minute, all pass even after a full call",
                   [] {
                       // After the full call empties the bucket, each 250 ms refills 64 KiB, more
                       // than a 5000-byte report plus its kilobyte.
                       std::vector<Step> steps{{0ms, kLongest, true}};
                       for (int k = 1; k <= 240; ++k) steps.push_back({std::chrono::milliseconds(250 * k), 5000, true});
                       return steps;
                   }()}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The empty calls a flood can send: the kilobyte each costs bounds them to 256 a second.
TEST(CallBudgets, EmptyCallsAreBoundedByTheirCostPerCall) {
    auto budget = call_budget("hbo", kStart);
    int taken = 0;
    // Calls land every 2 ms up to 9998 ms, which refills about 2559.5 calls of one kilobyte, so
    // the bounds allow rounding.
    for (int i = 0; i < 5000; ++i) taken += budget->take(0, kStart + 10000ms * i / 5000);
    // The calls the starting bucket pays for: kLongest in kilobytes plus one.
    const int full = static_cast<int>(kLongest / kKiB) + 1;
    EXPECT_GE(taken, full + 2558);
    EXPECT_LE(taken, full + 2560);
}

TEST(CallBudgets, TheProgramsOwnPageHasNone) {
    // nullopt: the program's own page runs without a budget.
    EXPECT_FALSE(call_budget("main", kStart));
}

}  // namespace
}  // namespace ruvo
