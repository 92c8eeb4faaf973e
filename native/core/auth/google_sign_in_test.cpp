/*
 * Tests the sign-in pieces one by one and the whole flow end to end. The pure helpers are checked
 * on fixed inputs, and reply parsing on a table of name and field cases. complete_sign_in runs
 * against IdentityFixture's canned identity reply, with checks on the request it sent, the saved
 * entry and the installed session. FlowFixture drives google_sign_in with worker pools and a fake
 * browser that plays the sign-in page by posting to the receiver, which lets the tests cover
 * timeout, refusal and the development user.
 */
#include "core/auth/google_sign_in.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include "core/auth/token_refresh.h"
#include "core/testing/identity_fixture.h"
#include "core/testing/raw_http.h"
#include "core/worker_pool.h"

namespace ruvo {
namespace {

using namespace std::chrono_literals;
using testing::IdentityFixture;

// A token long enough to look real, made only of characters that form_encode keeps unchanged.
const std::string kGoogleToken = "google.id-token_" + std::string(60, 'g');

// A valid exchange reply; extra is spliced in before the closing brace, so it must begin with a
// comma.
std::string account_reply(const std::string& extra = R"(,"displayName":"Ana")") {
    return R"({"idToken":"firebase-id","refreshToken":"firebase-refresh","expiresIn":"3600","localId":"uid-1")" +
           extra + "}";
}

TEST(GoogleSignIn, TicketsAndAddresses) {
    const std::string ticket = make_ticket();
    EXPECT_TRUE(std::regex_match(ticket, std::regex("[0-9a-f]{64}"))) << ticket;
    // Two calls in a row must not give the same ticket.
    EXPECT_NE(make_ticket(), ticket);
    EXPECT_EQ(browser_address("https://entrar.example", "ab", 4242),
              "https://entrar.example/#auth-bridge=ab&port=4242");
    EXPECT_EQ(exchange_body("a.b-c_d e/f", "https://entrar.example"),
              R"({"postBody":"id_token=a.b-c_d+e%2Ff&providerId=google.com","requestUri":"https://entrar.example",)"
              R"("returnSecureToken":true})");
}

TEST(GoogleSignIn, ReadsTheAccountAndItsName) {
    struct Case {
        std::string extra;
        std::optional<std::string> name;  // nullopt: the reply is refused
    };
    std::string long_name;
    // é is two bytes in UTF-8, so seventy of them make 140 bytes, and the 60-character cut keeps
    // 120.
    for (int i = 0; i < 70; ++i) long_name += "é";
    // In order: the display name wins; a null display name falls to the full name; neither gives
    // the default; an empty display name stays empty; a long name is cut; a non-text name, a
    // repeated name key or a repeated localId refuses the reply; repeated keys the reader ignores
    // are allowed.
    const Case cases[] = {
        {R"(,"displayName":"Ana","fullName":"Ana Maria")", "Ana"},
        {R"(,"displayName":null,"fullName":"Ana Maria")", "Ana Maria"},
        {"", "Você"},
        {R"(,"displayName":"","fullName":"Ana Maria")", ""},
        {R"(,"displayName":")" + long_name + "\"", long_name.substr(0, 120)},
        {R"(,"displayName":5)", std::nullopt},
        {R"(,"displayName":"A","displayName":"B")", std::nullopt},
        {R"(,"localId":"again")", std::nullopt},
        {R"(,"other":{"x":[1,2]},"other":3)", "Você"},
    };
    for (const Case& c : cases) {
        const auto account = read_exchange_reply(account_reply(c.extra));
        ASSERT_EQ(account.has_value(), c.name.has_value()) << c.extra;
        if (account) {
            EXPECT_EQ(account->name, *c.name) << c.extra;
        }
    }
    // Renames each required key to gone but keeps its value, so only the key's absence is tested;
    // the +2 covers the two quotes.
    for (const char* missing : {"idToken", "refreshToken", "expiresIn", "localId"}) {
        std::string reply = account_reply();
        const auto at = reply.find(std::string("\"") + missing + "\"");
        reply.replace(at, std::strlen(missing) + 2, "\"gone\"");
        EXPECT_FALSE(read_exchange_reply(reply)) << missing;
    }
    // An expiresIn given as a JSON number instead of text is refused.
    EXPECT_FALSE(read_exchange_reply(R"({"idToken":"a","refreshToken":"b","expiresIn":3600,"localId":"c"})"));
}

TEST(GoogleSignIn, TheExchangeSavesFirstThenPutsTheSessionInPlace) {
    IdentityFixture fx;
    fx.answer(200, account_reply());
    const std::uint64_t before = now_ms();
    // Exactly one exchange request is expected; the fresh-token check below must not cause a
    // second one.
    const auto user = testing::wait_complete_sign_in(*fx.state, kGoogleToken);
    ASSERT_TRUE(user) << user.error();
    EXPECT_EQ(user.value(), (Me{"uid-1", "Ana", false}));
    // The store gets refresh token, uid and name, in that key order.
    EXPECT_EQ(fx.store->secret(), R"({"refresh_token":"firebase-refresh","uid":"uid-1","name":"Ana"})");
    const auto session = fx.session().value();
    EXPECT_EQ(session.id_token, "firebase-id");
    // The 3600 seconds from expiresIn, counted from before the call.
    EXPECT_GE(session.expires_at_ms, before + 3'600'000);
    const std::string head = fx.identity.heads().at(0);
    // The request line must begin with this path, key included, followed by a space.
    EXPECT_EQ(head.find("POST /identitytoolkit/v1/accounts:signInWithIdp?key=" + fx.state->api_key + " "), 0u);
    EXPECT_NE(head.find("\r\nReferer: " + fx.state->identity.sign_in_origin + "/\r\n"), std::string::npos);
    EXPECT_EQ(fx.bodies.at(0), exchange_body(kGoogleToken, fx.state->identity.sign_in_origin));
    EXPECT_EQ(testing::wait_fresh_id_token(*fx.state).value(), "firebase-id");  // no refresh needed
    EXPECT_EQ(fx.requests(), 1u);
}

TEST(GoogleSignIn, AFailedExchangeLeavesTheOldSessionAndEntry) {
    const std::pair<int, std::string> cases[] = {
        {400, R"({"error":{"message":"INVALID_IDP_RESPONSE"}})"},
        {200, R"({"idToken":"a","refreshToken":"b","expiresIn":"1"})"},
        {200, "not json"},
    };
    // Each case gets a new fixture, so old_entry is that fixture's starting secret; the cases are
    // a 400, a 200 without localId and a 200 that is not JSON.
    for (const auto& [status, body] : cases) {
        IdentityFixture fx;
        fx.answer(status, body);
        const auto old_entry = fx.store->secret();
        const auto user = testing::wait_complete_sign_in(*fx.state, kGoogleToken);
        EXPECT_EQ(user.error(), status == 400 ? "firebase-signin-400" : std::string(kUndecodableBody));
        EXPECT_EQ(fx.store->secret(), old_entry);
        // The fixture's starting session, with its empty ID token, stays as it was.
        EXPECT_EQ(fx.session(), (Session{"", {"old-refresh", "u1", "Ana"}, 0}));
    }
}

// Runs the whole flow with a browser that plays the sign-in page (or refuses the address).
struct FlowFixture {
    IdentityFixture fx;
    // Each sign-in holds one blocking thread while the receiver waits.
    WorkerPool workers{2};
    WorkerPool blocking{4};
    std::vector<std::string> addresses;  // what the browser was handed
    bool browser_accepts = true;
    // Plays the sign-in page: it posts the ticket and the Google token to the receiver's /complete
    // with the expected Origin.
    std::function<void(int port, std::string ticket)> page = [](int port, std::string ticket) {
        const std::string body = R"({"ticket":")" + ticket + R"(","idToken":")" + kGoogleToken + "\"}";
        testing::raw_http(port, testing::http_request("POST", "/complete", "Origin: https://entrar.example\r\n", body));
    };

    // Blocks the test thread on the promise until done runs; the default-constructed stop token
    // never asks the wait to stop.
    Result<Me> sign_in() {
        fx.state->identity.sign_in_origin = "https://entrar.example";
        std::promise<Result<Me>> result;
        google_sign_in({*fx.state,
                        [this](std::string url, std::function<void(bool)> accepted) {
                            addresses.push_back(url);
                            std::smatch parts;
                            std::regex_match(url, parts, std::regex(".*#auth-bridge=([0-9a-f]+)&port=([0-9]+)"));
                            if (browser_accepts) std::thread(page, std::stoi(parts[2]), parts[1].str()).detach();
                            accepted(browser_accepts);
                        },
                        [this](std::function<void()> work) { workers.post(std::move(work)); },
                        [this](std::function<void()> work) { blocking.post(std::move(work)); },
                        {}},
                       [&](Result<Me> user) { result.set_value(std::move(user)); });
        return result.get_future().get();
    }
};

TEST(GoogleSignIn, TheWholeFlowThroughTheReceiver) {
    FlowFixture flow;
    flow.fx.answer(200, account_reply());
    const auto user = flow.sign_in();
    ASSERT_TRUE(user) << user.error();
    EXPECT_EQ(user.value(), (Me{"uid-1", "Ana", false}));
    EXPECT_TRUE(std::regex_match(flow.addresses.at(0),
                                 std::regex("https://entrar\\.example/#auth-bridge=[0-9a-f]{64}&port=[0-9]+")));
    // A second sign-in must get a new ticket, so the two addresses differ.
    flow.sign_in();
    EXPECT_NE(flow.addresses.at(0), flow.addresses.at(1));
}

TEST(GoogleSignIn, ATimeoutOrARefusedBrowserChangesNothing) {
    FlowFixture flow;
    // A short wait, so that the timeout case ends quickly.
    flow.fx.state->sign_in_wait = 600ms;
    flow.page = [](int, std::string) {};  // the user never finishes
    EXPECT_EQ(flow.sign_in().error(), "timeout");
    EXPECT_EQ(flow.fx.session(), (Session{"", {"old-refresh", "u1", "Ana"}, 0}));

    flow.browser_accepts = false;
    EXPECT_FALSE(flow.sign_in());
    const std::string port = flow.addresses.back().substr(flow.addresses.back().rfind('=') + 1);
    // After a refusal the server has been destroyed, so its port no longer answers and raw_http
    // gets nothing back.
    EXPECT_EQ(testing::raw_http(std::stoi(port), testing::http_request("OPTIONS", "/", "")), "");
    // Neither the timeout nor the refusal reached the identity service.
    EXPECT_EQ(flow.fx.requests(), 0u);
}

TEST(GoogleSignIn, TheDevelopmentUserSignsInAtOnce) {
    auto state =
        start_app_state(testing::fixed_env({{"RUVO_ROOMS", "http://127.0.0.1:9"}, {"RUVO_DEV_USER", "7"}})).value();
    bool opened = false;
    std::optional<Result<Me>> answer;
    // Only open_in_browser is set; calling either empty spawn function would throw, so the
    // development path must use neither.
    google_sign_in({*state, [&](std::string, std::function<void(bool)>) { opened = true; }, {}, {}, {}},
                   [&](Result<Me> user) { answer = std::move(user); });
    EXPECT_FALSE(opened);
    // RUVO_DEV_USER 7 gives uid dev-7; answer is read right away, so done must have run before
    // google_sign_in returned.
    EXPECT_EQ(answer->value(), (Me{"dev-7", "Dev", true}));
}

}  // namespace
}  // namespace ruvo
