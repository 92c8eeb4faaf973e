#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/testing/account_fixture.h"

namespace ruvo {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;

const std::string kTokenReply = R"({"id_token":"fresh-id","refresh_token":"next-refresh","expires_in":"3600"})";

// The real router over a signed-in state whose token endpoint answers only when the test
// lets it, so that commands pile up behind one refresh in flight.
class SessionWaits : public testing::AccountCommands {
protected:
    std::mutex gate_mutex;
    std::condition_variable gate_opened;
    bool gate_open = false;
    LoopbackHttpServer tokens{[this](const std::string&, const std::string&) {
        std::unique_lock hold(gate_mutex);
        gate_opened.wait(hold, [this] { return gate_open; });
        return LoopbackHttpServer::response(200, kTokenReply);
    }};

    void SetUp() override {
        AccountCommands::SetUp();
        state->identity.secure_token_base = tokens.url("");
        // Far longer than any test: only the gate ends the refresh.
        state->identity_http = HttpClient::create(10min).value();
        rooms_answer(201, R"({"code":"K7MP2XQ9"})");
    }
    void TearDown() override { open_gate(); }
    void open_gate() {
        {
            std::lock_guard hold(gate_mutex);
            gate_open = true;
        }
        gate_opened.notify_all();
    }
    // Starts callers that each need the token, more than there are workers, and waits until the
    // first one's refresh is in flight.
    std::size_t start_waiting_callers() {
        const std::size_t callers = std::max(2u, std::thread::hardware_concurrency()) + 2;
        for (std::size_t i = 0; i < callers; ++i) start("create_room", R"({"mode":"group"})");
        while (tokens.heads().empty()) std::this_thread::sleep_for(5ms);
        return callers;
    }
};

// Callers waiting for the session hold no worker: commands whose own checks fail answer while
// a refresh is still in flight and every worker would otherwise be waiting behind it.
TEST_F(SessionWaits, ArgumentChecksAnswerWhileCallersWaitForTheSession) {
    const std::size_t waiting = start_waiting_callers();
    const std::pair<std::string, std::string> checks[] = {
        {"ticket", R"({"code":"k7mp2xq9"})"},
        {"people", R"({"path":"/v2/me"})"},
        {"upload_profile_image", R"({"kind":"face"})"},
    };
    const std::string words[] = {"code", "path", "kind"};
    for (std::size_t i = 0; i < std::size(checks); ++i) {
        const std::size_t before = answers.size();
        start(checks[i].first, checks[i].second);
        ASSERT_TRUE(shell.run_ui_until([&] { return answers.size() > before; }, 30s))
            << checks[i].first << " waited behind the refresh";
        EXPECT_EQ(answers.back().result.text, R"({"error":")" + words[i] + R"(","ok":false})");
    }
    EXPECT_EQ(answers.size(), std::size(checks)) << "a caller of the held refresh was answered";

    // The refresh ends while they all wait: one token request served them all.
    open_gate();
    ASSERT_TRUE(shell.run_ui_until([&] { return answers.size() == std::size(checks) + waiting; }, 60s));
    for (std::size_t i = std::size(checks); i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].result.text, R"({"code":"K7MP2XQ9","ok":true,"title":null,"visibility":null})");
    }
    EXPECT_EQ(tokens.heads().size(), 1u);
    EXPECT_EQ(rooms.heads().size(), waiting);
}

// whoami waits for the session too, without a worker.
TEST_F(SessionWaits, WhoamiWaitsForTheSessionWithoutAWorker) {
    const std::size_t waiting = start_waiting_callers();
    for (std::size_t i = 0; i < waiting; ++i) start("whoami");
    EXPECT_EQ(call("ticket", R"({"code":"k7mp2xq9"})").result.text, R"({"error":"code","ok":false})");
    EXPECT_EQ(answers.size(), 1u);
    open_gate();
    ASSERT_TRUE(shell.run_ui_until([&] { return answers.size() == 1 + 2 * waiting; }, 60s));
    const auto users = std::count_if(answers.begin(), answers.end(), [](const Answer& answer) {
        return answer.result.text == R"({"dev":false,"name":"Ana","uid":"u1"})";
    });
    EXPECT_EQ(users, static_cast<std::ptrdiff_t>(waiting));
}

// The program ends while callers wait for a refresh: the refresh ends with the client's
// time-out, every waiter is answered, and nothing is left running.
TEST_F(SessionWaits, CallersStillWaitingWhenTheRouterEndsAreAnswered) {
    state->identity_http = HttpClient::create(300ms).value();
    std::size_t callers = 0;
    {
        Router ending(state, shell, assets);
        callers = std::max(2u, std::thread::hardware_concurrency()) + 2;
        for (std::size_t i = 0; i < callers; ++i) start_on(ending, "create_room", R"({"mode":"group"})");
        while (tokens.heads().empty()) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(shell.run_ui_until([&] { return answers.size() == callers; }));
    for (const auto& answer : answers) EXPECT_NE(answer.result.text.find("timed out"), std::string::npos);
}

}  // namespace
}  // namespace ruvo
