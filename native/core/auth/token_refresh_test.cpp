/*
 * Tests the token logic at two levels: the pure helpers for reuse, lifetime parsing and expiry,
 * and fresh_id_token as a whole. The whole-path tests use an IdentityFixture that answers for the
 * identity service, counts requests and exposes the session and stored entry. A loopback server
 * that holds its reply keeps callers queued on the session lock, so they can share one failure.
 * Each test that needs state builds its own fixture or app state, so request counts start at zero.
 */
#include "core/auth/token_refresh.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/testing/identity_fixture.h"

namespace ruvo {
namespace {

using testing::IdentityFixture;

TEST(TokenRefresh, ReusesATokenGoodForMoreThanFiveMinutes) {
    const std::uint64_t now = 1'700'000'000'000;
    EXPECT_TRUE(token_reusable("t", now + 300'001, now));
    EXPECT_FALSE(token_reusable("t", now + 300'000, now));
    EXPECT_FALSE(token_reusable("", now + 900'000, now));
    EXPECT_FALSE(token_reusable("t", 0, now));
    // now + margin would wrap here, so the overflow guard must refuse the token even though the
    // expiry is later than now.
    EXPECT_FALSE(token_reusable("t", UINT64_MAX, UINT64_MAX - 5));
}

TEST(TokenRefresh, ReadsLifetimesAsPlainDecimalSeconds) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"3600", 3600},
        {"+60", 60},
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615u},
        {"", 3600},
        {"+", 3600},
        {"-5", 3600},
        {" 60", 3600},
        {"60 ", 3600},
        {"60.0", 3600},
        {"1e3", 3600},
        {"++6", 3600},
        {"18446744073709551616", 3600},
        {"99999999999999999999", 3600},
    };
    // The cases cover one leading '+', leading zeros, the 64-bit limit and one past it. Spaces,
    // '-', decimals, exponents and doubled signs all fall back to 3600.
    for (const auto& [text, seconds] : cases) EXPECT_EQ(lifetime_seconds(text), seconds) << text;
    EXPECT_EQ(expiry_after(1000, 3600), 3'601'000u);
    // seconds × 1000 does not fit, so the expiry is held at the largest value.
    EXPECT_EQ(expiry_after(1000, UINT64_MAX), UINT64_MAX);
}

TEST(TokenRefresh, SendsTheRefreshTokenFormEncodedAndKeepsTheNewTokens) {
    IdentityFixture fx;
    // The stored refresh token holds '+', '/', '=' and a space, so the body shows each one
    // encoded.
    fx.store->write(R"({"refresh_token":"a+b/c=d e","uid":"u1","name":"Ana"})");
    fx.state = fx.signed_in_state();
    const std::uint64_t before = now_ms();
    const auto token = testing::wait_fresh_id_token(*fx.state);
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(token.value(), "fresh-id");
    EXPECT_EQ(fx.bodies.at(0), "grant_type=refresh_token&refresh_token=a%2Bb%2Fc%3Dd+e");
    const std::string head = fx.identity.heads().at(0);
    // The request line comes first in the head, so find must return position 0.
    EXPECT_EQ(head.find("POST /securetoken/v1/token?key=" + fx.state->api_key + " HTTP/1.1\r\n"), 0u) << head;
    EXPECT_NE(head.find("\r\nReferer: " + std::string(deployment::kSignInOrigin) + "/\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);

    const auto session = fx.session().value();
    EXPECT_EQ(session.stored, (Stored{"next-refresh", "u1", "Ana"}));
    // The two bounds bracket the time of the refresh plus the one-hour lifetime.
    EXPECT_GE(session.expires_at_ms, before + 3'600'000);
    EXPECT_LE(session.expires_at_ms, now_ms() + 3'600'000);
    EXPECT_EQ(fx.store->secret(), R"({"refresh_token":"next-refresh","uid":"u1","name":"Ana"})");

    // The new token is good for about an hour, past the five-minute margin, so the second call
    // reuses it.
    EXPECT_EQ(testing::wait_fresh_id_token(*fx.state).value(), "fresh-id");  // reused: no second request
    EXPECT_EQ(fx.requests(), 1u);
}

TEST(TokenRefresh, AZeroLifetimeRefreshesAgainAtTheNextCall) {
    IdentityFixture fx;
    // An expires_in of "0" sets the expiry to now, which token_reusable never accepts, so each
    // call sends a new request.
    fx.answer(200, R"({"id_token":"t","refresh_token":"r","expires_in":"0"})");
    testing::wait_fresh_id_token(*fx.state);
    testing::wait_fresh_id_token(*fx.state);
    EXPECT_EQ(fx.requests(), 2u);
}

TEST(TokenRefresh, A400SignsOutAndDeletesTheEntryOtherRefusalsKeepBoth) {
    // These statuses go through refresh_failed. The second call reads the raised count before
    // queuing, and the HTTP answer cleared unreachable_at, so it sends again: two requests, with
    // the session and stored entry kept.
    for (const int status : {401, 403, 500, 503}) {
        IdentityFixture fx;
        fx.answer(status, R"({"error":{"message":"x"}})");
        EXPECT_EQ(testing::wait_fresh_id_token(*fx.state).error(), "refresh-failed");
        EXPECT_EQ(testing::wait_fresh_id_token(*fx.state).error(), "refresh-failed");
        EXPECT_EQ(fx.requests(), 2u) << status;
        EXPECT_TRUE(fx.session());
        EXPECT_TRUE(fx.store->secret());
    }
    IdentityFixture fx;
    fx.answer(400, R"({"error":{"message":"INVALID_REFRESH_TOKEN"}})");
    EXPECT_EQ(testing::wait_fresh_id_token(*fx.state).error(), "refresh-failed");
    EXPECT_FALSE(fx.session());
    EXPECT_FALSE(testing::wait_current_user(*fx.state));
    EXPECT_FALSE(fx.store->secret());
    // The 400 removed the session, so this call stops at "signed-out" and the request count stays
    // at one.
    EXPECT_EQ(testing::wait_fresh_id_token(*fx.state).error(), "signed-out");
    EXPECT_EQ(fx.requests(), 1u);
}

TEST(TokenRefresh, AnUnusableReplyChangesNothing) {
    // Each body fails read_token_reply: a numeric lifetime, a missing field, a duplicate key, a
    // null, trailing text, an array, text that is not JSON, or an empty body.
    for (const char* body : {
             R"({"id_token":"t","refresh_token":"r","expires_in":3600})",
             R"({"id_token":"t","expires_in":"3600"})",
             R"({"refresh_token":"r","expires_in":"3600"})",
             R"({"id_token":"t","refresh_token":"r"})",
             R"({"id_token":"t","id_token":"t2","refresh_token":"r","expires_in":"1"})",
             R"({"id_token":null,"refresh_token":"r","expires_in":"1"})",
             R"({"id_token":"t","refresh_token":"r","expires_in":"1"} x)",
             R"(["t","r","1"])",
             "not json",
             "",
         }) {
        IdentityFixture fx;
        fx.answer(200, body);
        EXPECT_EQ(testing::wait_fresh_id_token(*fx.state).error(), kUndecodableBody) << body;
        // The fixture's session keeps no cached token and a zero expiry, and nothing was written
        // to the store.
        EXPECT_EQ(fx.session(), (Session{"", {"old-refresh", "u1", "Ana"}, 0})) << body;
        EXPECT_EQ(fx.store->writes(), 0);
    }
    IdentityFixture fx;
    // 201 is within 2xx, and extra members, even one with a nested duplicate key, do not stop the
    // reply from being read.
    fx.answer(201, R"({"id_token":"t","refresh_token":"r","expires_in":"60","extra":[1,{"a":1,"a":2}]})");
    EXPECT_EQ(testing::wait_fresh_id_token(*fx.state).value(), "t");
}

TEST(TokenRefresh, ATransportFailureNamesTheUrlAndChangesNothing) {
    IdentityFixture fx;
    fx.state->identity.secure_token_base = "http://127.0.0.1:1";
    const auto token = testing::wait_fresh_id_token(*fx.state);
    EXPECT_NE(token.error().find("error sending request for url (http://127.0.0.1:1/v1/token?key="), std::string::npos);
    // The error names the URL but not the refresh token sent in the body.
    EXPECT_EQ(token.error().find("old-refresh"), std::string::npos);
    EXPECT_TRUE(fx.session());
}

// All five find the stale token. The first to hold the lock refreshes, and the others reuse its
// new token.
TEST(TokenRefresh, FiveConcurrentCallersWithAStaleTokenMakeOneRequest) {
    IdentityFixture fx;
    std::vector<std::string> tokens(5);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        callers.emplace_back([&, i] { tokens[i] = testing::wait_fresh_id_token(*fx.state).value(); });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(fx.requests(), 1u);
    for (const auto& token : tokens) EXPECT_EQ(token, "fresh-id");
}

// A refresh that fails while others wait for the session answers them all: an identity
// service that hangs costs one request's time-out per burst, not one per caller in a row.
TEST(TokenRefresh, CallersThatWaitedOnAFailedRefreshShareItsFailure) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::string answer;  // empty: the request is never answered
        std::string failure;
        // For the unanswered case, the client's 3 s limit ends the request while the server still
        // holds it, producing the client's time-out text.
        std::chrono::milliseconds timeout;  // the client's
    };
    const Case cases[] = {
        {"refused", testing::LoopbackHttpServer::response(503, "{}"), "refresh-failed", 10s},
        {"unusable", testing::LoopbackHttpServer::response(200, "not json"), std::string(kUndecodableBody), 10s},
        {"never answered", "", "operation timed out", 3s},
    };
    for (const Case& c : cases) {
        IdentityFixture fx;
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        testing::LoopbackHttpServer slow([&](const std::string&, const std::string&) {
            std::unique_lock hold(mutex);
            released.wait(hold, [&] { return release; });
            return c.answer;
        });
        fx.state->identity.secure_token_base = slow.url("");
        fx.state->identity_http = HttpClient::create(c.timeout).value();

        std::vector<std::string> failures(5);
        std::vector<std::thread> callers;
        callers.emplace_back([&] { failures[0] = testing::wait_fresh_id_token(*fx.state).error(); });
        while (slow.heads().empty()) std::this_thread::sleep_for(5ms);
        for (std::size_t i = 1; i < failures.size(); ++i) {
            callers.emplace_back([&, i] { failures[i] = testing::wait_fresh_id_token(*fx.state).error(); });
        }
        std::this_thread::sleep_for(1s);  // the four reach the session lock behind the first
        {
            std::lock_guard hold(mutex);
            release = true;
        }
        released.notify_all();
        for (auto& caller : callers) caller.join();

        EXPECT_EQ(slow.heads().size(), 1u) << c.name;
        // The four waiters get the first caller's failure because the failure count changed while
        // they queued.
        for (const auto& failure : failures) EXPECT_NE(failure.find(c.failure), std::string::npos) << c.name;
        EXPECT_EQ(fx.session(), (Session{"", {"old-refresh", "u1", "Ana"}, 0})) << c.name;
        // Waiting out kUnreachableRetryAfter lets the unreachable window lapse, so in every case
        // the later caller sends a second request.
        std::this_thread::sleep_for(kUnreachableRetryAfter);
        testing::wait_fresh_id_token(*fx.state);  // a caller that comes later tries again
        EXPECT_EQ(slow.heads().size(), 2u) << c.name;
    }
}

// The rest of a burst of commands, coming right after a refresh that found no identity
// service, takes its failure too, and only a caller some time later tries again. An answer,
// even a refusal, ends that at once.
TEST(TokenRefresh, RightAfterAnUnreachableIdentityServiceCallersShareItsFailure) {
    IdentityFixture fx;
    const std::string reachable = fx.state->identity.secure_token_base;
    fx.state->identity.secure_token_base = "http://127.0.0.1:1";
    const std::string failure = testing::wait_fresh_id_token(*fx.state).error();
    EXPECT_NE(failure.find("http://127.0.0.1:1/"), std::string::npos) << failure;
    fx.state->identity.secure_token_base = reachable;
    // The base is reachable again, but within the window the call returns the same failure and
    // sends nothing.
    EXPECT_EQ(testing::wait_fresh_id_token(*fx.state).error(), failure);
    EXPECT_EQ(fx.requests(), 0u);

    std::this_thread::sleep_for(kUnreachableRetryAfter);
    // After the window this request is sent. The 503 answer clears unreachable_at, so the
    // following call asks again, making two requests.
    fx.answer(503, "{}");
    EXPECT_EQ(testing::wait_fresh_id_token(*fx.state).error(), "refresh-failed");
    EXPECT_EQ(testing::wait_fresh_id_token(*fx.state).error(), "refresh-failed");
    EXPECT_EQ(fx.requests(), 2u);
}

TEST(TokenRefresh, TheDevelopmentUserNeedsNoSessionAndNoNetwork) {
    auto state =
        start_app_state(testing::fixed_env({{"RUVO_ROOMS", "http://127.0.0.1:9"}, {"RUVO_DEV_USER", "7:Ana:B"}}))
            .value();
    // Any request to this address would fail, so the fixed credential proves that no request was
    // sent.
    state->identity.secure_token_base = "http://127.0.0.1:1";
    EXPECT_EQ(testing::wait_fresh_id_token(*state).value(), "dev:7:Ana:B");
}

TEST(TokenRefresh, SignedOutSendsNothing) {
    IdentityFixture fx;
    testing::wait_clear_session(*fx.state);
    // With no session, the call fails before building any request.
    EXPECT_EQ(testing::wait_fresh_id_token(*fx.state).error(), "signed-out");
    EXPECT_EQ(fx.requests(), 0u);
}

}  // namespace
}  // namespace ruvo
