/*
 * Tests the sign_in command through the account fixture: a browser completion that yields a new
 * user, failures that leave the old session and stored secret in place, a router ended while a
 * sign-in waits, and ten waiting sign-ins beside other calls. Each test drives the UI loop with
 * run_ui_until until the shell has opened a URL or answers have arrived.
 */
#include "core/commands/sign_in.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "core/testing/account_fixture.h"

namespace ruvo {
namespace {

using namespace std::chrono_literals;
using testing::AccountCommands;
using testing::LoopbackHttpServer;

TEST_F(AccountCommands, SignInAnswersTheUserTheBrowserSignedIn) {
    // The reply has a null displayName and a quoted fullName; the expected user takes its name
    // from fullName, escaped again in the JSON answer.
    identity.answer_at("signInWithIdp", 200,
                       R"({"idToken":"id-2","refreshToken":"refresh-2","expiresIn":"3600","localId":"u2",)"
                       R"("displayName":null,"fullName":"Bia \"B\" Lima"})");
    start("sign_in");
    ASSERT_TRUE(shell.run_ui_until([&] { return !shell.opened_urls.empty(); }));
    EXPECT_EQ(complete_in_browser(shell.opened_urls.at(0)), 200);
    ASSERT_TRUE(shell.run_ui_until([&] { return !answers.empty(); }));
    EXPECT_EQ(answers.at(0).result.text, R"({"ok":true,"user":{"dev":false,"name":"Bia \"B\" Lima","uid":"u2"}})");
    EXPECT_EQ(reply("whoami"), R"({"dev":false,"name":"Bia \"B\" Lima","uid":"u2"})");
    // The new refresh token, uid and name replace the stored secret.
    EXPECT_EQ(identity.store->secret(), R"({"refresh_token":"refresh-2","uid":"u2","name":"Bia \"B\" Lima"})");
}

TEST_F(AccountCommands, SignInFailuresLeaveTheSessionAlone) {
    // With a 500ms wait and no browser completion, sign_in answers timeout by itself.
    state->sign_in_wait = 500ms;
    EXPECT_EQ(reply("sign_in"), R"({"error":"timeout","ok":false})");

    state->sign_in_wait = 20s;
    identity.answer_at("signInWithIdp", 400, "{}");
    start("sign_in");
    ASSERT_TRUE(shell.run_ui_until([&] { return shell.opened_urls.size() == 2; }));
    complete_in_browser(shell.opened_urls.at(1));
    ASSERT_TRUE(shell.run_ui_until([&] { return answers.size() == 2; }));
    // A 400 from signInWithIdp turns into the error word firebase-signin-400.
    EXPECT_EQ(answers.at(1).result.text, R"({"error":"firebase-signin-400","ok":false})");

    // Neither failure touched the session: whoami and the stored secret still hold u1 with
    // old-refresh.
    EXPECT_EQ(reply("whoami"), R"({"dev":false,"name":"Ana","uid":"u1"})");
    EXPECT_EQ(identity.store->secret(), R"({"refresh_token":"old-refresh","uid":"u1","name":"Ana"})");
}

TEST_F(AccountCommands, ASignInStillWaitingWhenTheRouterEndsIsAnswered) {
    // A one-second wait, so the timeout falls after the router is destroyed and the answer must
    // still arrive.
    state->sign_in_wait = 1s;
    auto ending = std::make_unique<Router>(state, shell, assets);
    start_on(*ending, "sign_in");
    ASSERT_TRUE(shell.run_ui_until([&] { return !shell.opened_urls.empty(); }));
    // The browser never answers: the wait ends inside the router's end and goes on on a worker.
    ending.reset();
    ASSERT_TRUE(shell.run_ui_until([&] { return !answers.empty(); }));
    EXPECT_EQ(answers.at(0).result.text, R"({"error":"timeout","ok":false})");
}

// The program's end does not sit out the browser's three minutes.
TEST_F(AccountCommands, ASignInStillWaitingDoesNotHoldUpTheRoutersEnd) {
    auto ending = std::make_unique<Router>(state, shell, assets);
    start_on(*ending, "sign_in");
    ASSERT_TRUE(shell.run_ui_until([&] { return !shell.opened_urls.empty(); }));
    // The router is destroyed on another thread, so a destructor blocked on the browser shows up
    // as a failed wait_for rather than a hung test.
    auto ended = std::async(std::launch::async, [&] { ending.reset(); });
    ASSERT_EQ(ended.wait_for(60s), std::future_status::ready) << "the router's end waits for the browser";
    ASSERT_TRUE(shell.run_ui_until([&] { return !answers.empty(); }));
    EXPECT_EQ(answers.at(0).result.text, R"({"error":"timeout","ok":false})");
}

TEST_F(AccountCommands, TenWaitingSignInsDoNotHoldUpOtherCommands) {
    // Ten sign-ins each open a URL and wait; the ten whoami calls below must still answer within
    // two seconds.
    for (int i = 0; i < 10; ++i) start("sign_in");
    ASSERT_TRUE(shell.run_ui_until([&] { return shell.opened_urls.size() == 10; }));
    const auto asked = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(reply("whoami"), R"({"dev":false,"name":"Ana","uid":"u1"})");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    EXPECT_TRUE(answers.size() == 10u);  // only the whoami calls answered so far

    // The reply has no name member, and each expected user comes out named "Você".
    identity.answer_at("signInWithIdp", 200, R"({"idToken":"i","refreshToken":"r","expiresIn":"60","localId":"u3"})");
    // Completing every opened URL resolves all ten waiting sign-ins, answers 10 to 19, as user u3.
    for (const std::string& address : shell.opened_urls) EXPECT_EQ(complete_in_browser(address), 200);
    ASSERT_TRUE(shell.run_ui_until([&] { return answers.size() == 20; }));
    for (std::size_t i = 10; i < 20; ++i) {
        EXPECT_EQ(answers[i].result.text, R"({"ok":true,"user":{"dev":false,"name":"Você","uid":"u3"}})");
    }
}

}  // namespace
}  // namespace ruvo
