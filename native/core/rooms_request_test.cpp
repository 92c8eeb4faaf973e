/*
 * Runs authorized_request against a LoopbackHttpServer whose handler records the body and answers
 * with a chosen status and body, and checks the failure-text helpers directly. Most tests build
 * their state from fixed environment variables that name the server's URL and a dev user. One test
 * uses IdentityFixture to check the session's fresh token, and that a cleared session fails
 * without sending.
 */
#include "core/rooms_request.h"

#include <gtest/gtest.h>

#include "core/testing/identity_fixture.h"

namespace ruvo {
namespace {

using testing::fixed_env;
using testing::LoopbackHttpServer;

// The dev user "7:Ana" gives the bearer credential "dev:7:Ana" that the first test looks for in
// the Authorization header.
std::shared_ptr<AppState> dev_state(const std::string& rooms_url) {
    return start_app_state(fixed_env({{"RUVO_ROOMS", rooms_url}, {"RUVO_DEV_USER", "7:Ana"}})).value();
}

TEST(AuthorizedRequest, PostsCompactSortedJsonWithTheBearerCredential) {
    std::string body;
    LoopbackHttpServer rooms([&](const std::string&, const std::string& received) {
        body = received;
        return LoopbackHttpServer::response(201, R"({"code":"K7MP2XQ9"})");
    });
    auto state = dev_state(rooms.url(""));
    const auto reply =
        testing::wait_authorized_request(*state, "/v1/rooms", {{"visibility", "public"}, {"mode", "group"}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(reply->value, (nlohmann::json{{"code", "K7MP2XQ9"}}));
    // Members come out sorted and without spaces: mode comes before visibility, although the
    // request listed visibility first.
    EXPECT_EQ(body, R"({"mode":"group","visibility":"public"})");
    const std::string head = rooms.heads().at(0);
    EXPECT_EQ(head.find("POST /v1/rooms HTTP/1.1\r\n"), 0u);
    EXPECT_NE(head.find("\r\nAuthorization: Bearer dev:7:Ana\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
}

TEST(AuthorizedRequest, CarriesTheSessionsFreshTokenAndSendsNothingWithoutOne) {
    testing::IdentityFixture fx;
    LoopbackHttpServer rooms(
        [](const std::string&, const std::string&) { return LoopbackHttpServer::response(200, "{}"); });
    fx.state->rooms_url = rooms.url("");
    ASSERT_TRUE(testing::wait_authorized_request(*fx.state, "/v1/me/delete", nlohmann::json::object()));
    EXPECT_NE(rooms.heads().at(0).find("\r\nAuthorization: Bearer fresh-id\r\n"), std::string::npos);

    // With fx answering 400 and the session cleared, the request fails with "signed-out" before
    // sending anything, so the server still holds one head.
    fx.answer(400, "{}");
    testing::wait_clear_session(*fx.state);
    EXPECT_EQ(testing::wait_authorized_request(*fx.state, "/v1/rooms", {}).error(), "signed-out");
    EXPECT_EQ(rooms.heads().size(), 1u);
}

TEST(AuthorizedRequest, ReadsAnyBodyAsJsonOrTheEmptyObject) {
    struct Case {
        std::string body;
        nlohmann::json value;
    };
    const Case cases[] = {
        {R"({"error":"not-found"})", {{"error", "not-found"}}},
        {"[1,2]", {1, 2}},
        {"\"text\"", "text"},
        {"", nlohmann::json::object()},
        {"not json", nlohmann::json::object()},
        {R"({"a":1} trailing)", nlohmann::json::object()},
        {std::string(100'000, '['), nlohmann::json::object()},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer rooms(
            [&](const std::string&, const std::string&) { return LoopbackHttpServer::response(404, c.body); });
        auto state = dev_state(rooms.url(""));
        const auto reply = testing::wait_authorized_request(*state, "/v1/rooms/K7MP2XQ9/ticket", {});
        ASSERT_TRUE(reply);
        // A 404 is still a reply, not a failure, because authorized_request leaves judging the
        // status to its caller.
        EXPECT_EQ(reply->status, 404);
        EXPECT_EQ(reply->value, c.value) << c.body.substr(0, 40);
    }
}

TEST(AuthorizedRequest, ATransportFailureSaysSoInWordsThePageKnows) {
    // Nothing answers on loopback port 1, so the failure text comes from the HTTP client's
    // transport error.
    auto state = dev_state("http://127.0.0.1:1");
    const auto reply = testing::wait_authorized_request(*state, "/v1/rooms", {});
    EXPECT_EQ(reply.error().find("error sending request for url (http://127.0.0.1:1/v1/rooms)"), 0u) << reply.error();
}

TEST(AuthorizedRequest, FailureTexts) {
    EXPECT_EQ(reply_failure({{"error", "too-many-rooms"}}), "too-many-rooms");
    EXPECT_EQ(reply_failure({{"error", 5}}), "http");
    EXPECT_EQ(reply_failure(nlohmann::json::object()), "http");
    // A braced pair of strings builds the array ["error","x"], not an object, so it yields "http".
    EXPECT_EQ(reply_failure({"error", "x"}), "http");
    EXPECT_EQ(status_failure(404), "http-404");
}

}  // namespace
}  // namespace ruvo
