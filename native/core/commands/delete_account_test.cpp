/*
 * Drives delete_account against the fixture's loopback rooms and identity servers: the order of
 * its three steps, that the first failure ends it with the session kept, and how refused refreshes
 * and replies cut off after their status line are taken.
 */
#include "core/commands/delete_account.h"

#include <gtest/gtest.h>

#include "core/testing/account_fixture.h"

namespace ruvo {
namespace {

using namespace std::chrono_literals;
using testing::AccountCommands;
using testing::LoopbackHttpServer;

TEST_F(AccountCommands, DeleteAccountDeletesRoomsDataThenTheAccountThenSignsOut) {
    EXPECT_EQ(reply("delete_account"), R"({"ok":true})");
    EXPECT_EQ(reply("whoami"), "null");
    EXPECT_FALSE(identity.store->secret());

    // The first rooms request is the delete, carrying the refreshed ID token.
    const std::string rooms_head = rooms.heads().at(0);
    EXPECT_EQ(rooms_head.find("POST /v1/me/delete HTTP/1.1\r\n"), 0u);
    EXPECT_NE(rooms_head.find("Authorization: Bearer fresh-id\r\n"), std::string::npos);
    // One refresh serves both the rooms request and the identity delete.
    EXPECT_EQ(identity.requests_to("/v1/token"), 1u);  // the token refreshed once, then reused
    ASSERT_EQ(identity.requests_to("/v1/accounts:delete?key=" + state->api_key + " "), 1u);
    EXPECT_EQ(identity.bodies.back(), R"({"idToken":"fresh-id"})");
    EXPECT_EQ(identity.identity.heads().back().find("Referer"), std::string::npos);
}

// A rooms status other than 200, or a body that does not fit, gives "http", while a text error
// member passes through as it stands; an identity failure gives "firebase-" and its status.
TEST_F(AccountCommands, DeleteAccountStopsAtTheFirstFailure) {
    struct Case {
        int rooms_status;
        std::string rooms_body;
        int identity_status;
        std::string reply;
        bool identity_asked;
    };
    const Case cases[] = {
        {404, R"({"error":"not-found"})", 200, R"({"error":"not-found","ok":false})", false},
        {500, "oops", 200, R"({"error":"http","ok":false})", false},
        {204, "", 200, R"({"error":"http","ok":false})", false},
        {201, R"({"error":5})", 200, R"({"error":"http","ok":false})", false},
        {200, "", 400, R"({"error":"firebase-400","ok":false})", true},
        {200, "", 503, R"({"error":"firebase-503","ok":false})", true},
    };
    for (const Case& c : cases) {
        rooms_answer(c.rooms_status, c.rooms_body);
        identity.answer_at("accounts:delete", c.identity_status, "{}");
        // Counted before each case, so each case checks only its own requests.
        const std::size_t deletes = identity.requests_to("accounts:delete");
        EXPECT_EQ(reply("delete_account"), c.reply);
        EXPECT_EQ(identity.requests_to("accounts:delete") - deletes, c.identity_asked ? 1u : 0u) << c.reply;
        // After any failure the user is still signed in.
        EXPECT_EQ(reply("whoami"), R"({"dev":false,"name":"Ana","uid":"u1"})");
        EXPECT_TRUE(identity.store->secret());
    }
}

TEST_F(AccountCommands, DeleteAccountSignedOutSendsNothing) {
    EXPECT_EQ(reply("sign_out"), "true");
    EXPECT_EQ(reply("delete_account"), R"({"error":"signed-out","ok":false})");
    // Signed out, nothing is sent to either server.
    EXPECT_EQ(rooms.heads().size() + identity.requests(), 0u);
}

TEST_F(AccountCommands, ARefusedRefreshInsideDeleteAccountSignsOut) {
    identity.answer_at("/v1/token", 400, "{}");
    EXPECT_EQ(reply("delete_account"), R"({"error":"refresh-failed","ok":false})");
    EXPECT_EQ(reply("whoami"), "null");
    EXPECT_FALSE(identity.store->secret());
    // The refresh comes first, so a refused one leaves the rooms server unasked.
    EXPECT_EQ(rooms.heads().size(), 0u);
}

// Replies cut off after their status: each step goes by the status alone, and the token
// endpoint's refusal signs out as a whole one does.
TEST_F(AccountCommands, RepliesCutOffAfterTheirStatusGoByTheStatus) {
    // A rooms 200 with its body cut fails on decoding the body.
    rooms_answer_raw(LoopbackHttpServer::cut_response(200, "{}"));
    identity.answer_raw_at("/v1/token", LoopbackHttpServer::cut_response(
                                            200, R"({"id_token":"t","refresh_token":"r","expires_in":"3600"})"));
    EXPECT_EQ(reply("delete_account"), R"({"error":"error decoding response body","ok":false})");
    // The cut token reply leaves the stored refresh token and no new ID token.
    EXPECT_EQ(identity.session(), (Session{"", {"old-refresh", "u1", "Ana"}, 0}));

    identity.answer_at("/v1/token", 200, R"({"id_token":"fresh-id","refresh_token":"r","expires_in":"3600"})");
    rooms_answer_raw(LoopbackHttpServer::cut_response(404, R"({"error":"not-found"})"));
    // A cut 404 gives "http", as its error member is never read.
    EXPECT_EQ(reply("delete_account"), R"({"error":"http","ok":false})");

    rooms_answer_raw(LoopbackHttpServer::cut_response(200, "{}"));
    // The identity delete's body is never read, so a cut 200 still succeeds.
    identity.answer_raw_at("accounts:delete", LoopbackHttpServer::cut_response(200, "{}"));
    EXPECT_EQ(reply("delete_account"), R"({"ok":true})");
    EXPECT_EQ(reply("whoami"), "null");
    EXPECT_FALSE(identity.store->secret());
}

TEST_F(AccountCommands, ARefusedRefreshWithItsBodyCutOffSignsOut) {
    // A cut 503 fails the refresh but keeps the session; a cut 400 below signs out.
    identity.answer_raw_at("/v1/token", LoopbackHttpServer::cut_response(503, R"({"error":{"message":"x"}})"));
    EXPECT_EQ(reply("delete_account"), R"({"error":"refresh-failed","ok":false})");
    EXPECT_EQ(reply("whoami"), R"({"dev":false,"name":"Ana","uid":"u1"})");

    identity.answer_raw_at("/v1/token", LoopbackHttpServer::cut_response(400, R"({"error":{"message":"x"}})"));
    EXPECT_EQ(reply("delete_account"), R"({"error":"refresh-failed","ok":false})");
    EXPECT_EQ(reply("whoami"), "null");
    EXPECT_FALSE(identity.store->secret());
    EXPECT_EQ(rooms.heads().size(), 0u);
}

}  // namespace
}  // namespace ruvo
