/*
 * Drives Router through RouterFixture's recording shell and checks how each call is answered. A
 * command that runs on ui_thread answers on the calling thread before invoke returns, one that
 * runs on a worker answers from another thread afterwards, and two worker calls started together
 * both finish. Calls refused by the access control or by their arguments leave the shell and the
 * pending join untouched. Faulty handlers, each run both ways in a router of their own, give
 * exactly one answer and a log line, and the next call still succeeds; the last test shows a
 * Resolver settling once.
 */
#include "core/router.h"

#include <stdexcept>

#include "core/testing/router_fixture.h"

namespace ruvo {
namespace {

using Routing = testing::RouterFixture;

TEST_F(Routing, SynchronousCommandAnswersInsideTheCallOnUiThread) {
    const auto answer = call("ruvo_config");
    EXPECT_EQ(answer.result, CallResult::reply(R"({"lab":false,"room":"K7MP2XQ9","src":"https://v.example/a.mp4"})"));
    // Same thread and an answer before invoke returned: ruvo_config ran inline, not posted.
    EXPECT_EQ(answer.thread, std::this_thread::get_id());
    EXPECT_TRUE(answer.before_invoke_returned);
}

TEST_F(Routing, AsynchronousCommandAnswersFromAWorker) {
    shell.next_pick = "/nonexistent/v.mp4";
    const auto answer = call("open_video");
    EXPECT_EQ(answer.result, CallResult::reply(R"({"name":"v.mp4","path":"/nonexistent/v.mp4","size":0,"url":null})"));
    // The answer comes from another thread and only after invoke returned, so open_video was
    // posted to the worker pool.
    EXPECT_NE(answer.thread, std::this_thread::get_id());
    EXPECT_FALSE(answer.before_invoke_returned);
}

TEST_F(Routing, AsynchronousCommandsStartedTogetherBothAnswer) {
    start("open_video");
    start("open_video");
    // Both calls are started before the loop runs; both must answer, and each must have opened its
    // own dialog.
    EXPECT_TRUE(shell.run_ui_until([&] { return answers.size() == 2; }));
    EXPECT_EQ(shell.dialogs.size(), 2u);
}

struct RefusalCase {
    const char* webview;
    const char* uri;
    const char* command;
    const char* args;
    const char* text;
};

class RoutingRefusals : public testing::RouterFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RoutingRefusals, RefuseBeforeAnyCommandCodeRuns) {
    const RefusalCase& c = GetParam();
    const auto answer = call(c.command, c.args, c.webview, c.uri);
    EXPECT_EQ(answer.result, CallResult::refusal(c.text));
    // None of the recorded side effects happened and no join is pending, so the refusal came
    // before any handler code.
    EXPECT_TRUE(shell.fullscreen_requests.empty());
    EXPECT_TRUE(shell.opened_urls.empty());
    EXPECT_TRUE(shell.dialogs.empty());
    EXPECT_EQ(state->pending_join.take(), std::nullopt);
}

// Names are matched exactly, so Set_fullscreen is refused though set_fullscreen is allowed from
// main; the hbo webview may call hbo_report, which then fails on its missing state key instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoutingRefusals,
    ::testing::Values(
        // The access control answers first, for known and unknown names alike.
        RefusalCase{"hbo", "https://play.max.com/", "set_fullscreen", R"({"on":true})",
                    "Command set_fullscreen not allowed by ACL"},
        RefusalCase{"main", testing::kMainPage, "hbo_report", R"({"state":1})",
                    "Command hbo_report not allowed by ACL"},
        RefusalCase{"main", testing::kMainPage, "Set_fullscreen", R"({"on":true})",
                    "Command Set_fullscreen not allowed by ACL"},
        RefusalCase{"main", testing::kMainPage, "no_such_command", "{}", "Command no_such_command not allowed by ACL"},
        RefusalCase{"hbo", "https://play.max.com/", "sign_in", "{}", "Command sign_in not allowed by ACL"},
        RefusalCase{"hbo", "https://play.max.com/", "hbo_report", "{}",
                    "command hbo_report missing required key state"},
        // Arguments are read before the work starts.
        RefusalCase{"main", testing::kMainPage, "set_fullscreen", R"({"on":"yes"})",
                    "invalid args `on` for command `set_fullscreen`: invalid type: string \"yes\", expected a "
                    "boolean"},
        RefusalCase{"main", testing::kMainPage, "open_site", "{}", "command open_site missing required key page"},
        RefusalCase{"main", testing::kMainPage, "ticket", "{}", "command ticket missing required key code"},
        RefusalCase{"main", testing::kMainPage, "people", R"({"body":{}})", "command people missing required key path"},
        RefusalCase{"main", testing::kMainPage, "invite_link", "\x01",
                    "command invite_link expected a value for key code but the IPC call used a bytes payload"}),
    [](const auto& info) { return std::to_string(info.index); });

// Commands that break their promise, under names the page may call.
void throws(const CommandEnv&, const Payload&, Resolver) {
    // run_command logs this with its what(); the resolver, destroyed during unwinding, refuses the
    // call as internal.
    throw std::runtime_error("boom");
}
// The resolver is dropped unsettled, so the call is refused as internal and the log says it ended
// without an answer.
void forgets(const CommandEnv&, const Payload&, Resolver) {}
void answers_then_throws(const CommandEnv&, const Payload&, Resolver resolver) {
    // The reply settles the call; the later throw is only logged and adds no second answer.
    std::move(resolver).reply(7);
    throw std::runtime_error("late");
}
void throws_something_else(const CommandEnv&, const Payload&, Resolver) {
    // Not a std::exception, so the catch-all logs the failure without a description.
    throw 42;
}
void throws_in_its_follow_up(const CommandEnv& env, const Payload&, Resolver resolver) {
    // The shared_ptr makes the lambda copyable as std::function needs; the worker's failure is
    // logged, and the resolver refuses as internal once the last copy of the task is gone.
    env.spawn([pending = std::make_shared<Resolver>(std::move(resolver))] { throw std::runtime_error("later"); });
}

struct FaultCase {
    const char* name;
    CommandHandler handler;
    CallResult answer;
    const char* logged;
};

class RoutingFaults : public testing::RouterFixture,
                      public ::testing::WithParamInterface<std::tuple<FaultCase, Runs>> {};

TEST_P(RoutingFaults, EveryCallGetsExactlyOneAnswerAndTheRouterGoesOn) {
    const auto& [fault, runs] = GetParam();
    // Both entries share the run mode; the fault sits under take_join, a name the page may call,
    // and ruvo_config checks the router still serves afterwards.
    const std::array<CommandSpec, 2> table{{{"take_join", runs, fault.handler}, {"ruvo_config", runs, ruvo_config}}};
    ::testing::internal::CaptureStderr();
    {
        Router faulty{state, shell, assets, table};
        // The second call starts only after the first has answered, so answers[0] is always the
        // fault's.
        start_on(faulty, "take_join");
        EXPECT_TRUE(shell.run_ui_until([&] { return !answers.empty(); }));
        start_on(faulty, "ruvo_config");
        EXPECT_TRUE(shell.run_ui_until([&] { return answers.size() >= 2; }));
    }  // waits for every task the router started
    // Runs what was still queued for ui_thread after the router ended, so a late extra answer
    // would show in the count below.
    shell.run_ui_pending();
    const std::string log = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].result, fault.answer);
    EXPECT_EQ(answers[1].result,
              CallResult::reply(R"({"lab":false,"room":"K7MP2XQ9","src":"https://v.example/a.mp4"})"));
    EXPECT_NE(log.find(fault.logged), std::string::npos) << log;
}

const CallResult kInternal = CallResult::refusal("internal");

INSTANTIATE_TEST_SUITE_P(
    Cases, RoutingFaults,
    ::testing::Combine(::testing::Values(FaultCase{"Throws", throws, kInternal, "command take_join failed: boom"},
                                         FaultCase{"Forgets", forgets, kInternal, "without an answer"},
                                         FaultCase{"AnswersThenThrows", answers_then_throws, CallResult::reply("7"),
                                                   "command take_join failed: late"},
                                         FaultCase{"ThrowsANonException", throws_something_else, kInternal,
                                                   "command take_join failed"},
                                         FaultCase{"ThrowsInItsFollowUp", throws_in_its_follow_up, kInternal,
                                                   "a task on a worker failed: later"}),
                       ::testing::Values(Runs::on_ui_thread, Runs::on_worker)),
    [](const auto& info) {
        // Names join the fault and the run mode, e.g. ThrowsOnWorker, one for each of the ten
        // combinations.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Runs::on_ui_thread ? "OnUiThread" : "OnWorker");
    });

TEST(Resolver, SettlesOnceAndADroppedOneRefusesAsInternal) {
    std::vector<CallResult> settled;
    const auto record = [&](CallResult result) { settled.push_back(std::move(result)); };
    ::testing::internal::CaptureStderr();
    {
        Resolver answered(record);
        Resolver moved(std::move(answered));
        std::move(moved).refuse("no");
        Resolver dropped(record);
    }
    ::testing::internal::GetCapturedStderr();
    // The moved-from resolver settles nothing when destroyed; the moved one settles once with no,
    // and the unsettled one refuses as internal, so there are exactly two results.
    EXPECT_EQ(settled, (std::vector{CallResult::refusal("no"), CallResult::refusal("internal")}));
}

}  // namespace
}  // namespace ruvo
