/*
 * Checks the social-path rule directly with is_social_path, then drives the people command through
 * the rooms fixture's fake server. For each case it records the method, target, body and
 * credential of each request sent, and compares the reply the page gets. A refused path must send
 * nothing. A signed-out user gets "signed-out" on listed paths, but only after the path check.
 */
#include "core/commands/people.h"

#include <gtest/gtest.h>

#include "core/testing/rooms_fixture.h"

namespace ruvo {
namespace {

using testing::RoomsCommands;

// An identifier at exactly the 128-character limit.
const std::string kId128(128, 'a');

TEST(SocialPaths, OnlyTheListedPathsWithIdentifiersAndTheUidQueryPass) {
    // Besides every listed row, these pass: a full-length identifier, an empty query, and extra
    // leading slashes.
    const std::string passing[] = {
        "/v1/me",
        "/v1/feed",
        "/v1/film",
        "/v1/users",
        "/v1/diary",
        "/v1/lists",
        "/v1/friends",
        "/v1/invites",
        "/v1/watchlist",
        "/v1/favorites",
        "/v1/me/profile",
        "/v1/diary/e-1_X",
        "/v1/diary/e1/remove",
        "/v1/lists/L9/remove",
        "/v1/friends/u1/accept",
        "/v1/friends/u1/decline",
        "/v1/friends/u1/remove",
        "/v1/invites/i1/dismiss",
        "/v1/film?uid=" + kId128,
        "/v1/film?",
        "/v1/me?",
        "//v1/me",
        "///v1/feed",
        "/v1/diary/" + kId128,
    };
    for (const std::string& path : passing) EXPECT_TRUE(is_social_path(path)) << path;

    // These fail: a trailing slash, a changed case, an identifier or uid one character too long,
    // an unlisted action, and an extra segment.
    const std::string refused[] = {
        "",
        "/",
        "/v1",
        "/v2/me",
        "/V1/me",
        "/v1/ME",
        "/v1/me/",
        "/v1/friends/u1/block",
        "/v1/diary/e1/remove/x",
        "/v1/diary/e1/remove/",
        "/v1/diary/",
        "/v1/diary/" + kId128 + "a",
        "/v1/diary/e.1",
        "/v1/diary/*",
        "/v1/film?uid=" + kId128 + "a",
        "/v1/film?uid=",
        "/v1/film?uid=a.b",
        "/v1/film?id=u1",
        "/v1/film?uid=u1&x=1",
        "/v1/film?uid=u1?",
        "/v1/film?UID=u1",
        // Hostile forms: climbing, encoded separators, control bytes, very long, non-ASCII.
        "/v1/diary/..",
        "/v1/diary/../remove",
        "/v1/../v1/me",
        "/v1/./me",
        "/v1/diary/e1%2Fremove",
        "/v1%2Fme",
        "/v1/me%00",
        std::string("/v1/me\0", 7),
        "/v1/diary/%2e%2e/remove",
        "/v1/me#x",
        "/v1/me;x",
        "/v1/me\\profile",
        "/v1/me /profile",
        "/v1/diary/" + std::string(100'000, 'a'),
        "/v1/dïary",
        "/v1/diary/é",
        "/v1/film?uid=ü",
        "/v1/me\r\nX: y",
        // Without its leading "/" the path would change the server's host.
        "v1/me",
        "v1/users",
        "@evil.example/v1/users",
        ".evil.example/v1/users",
    };
    // substr keeps the message short when the 100000-byte path fails.
    for (const std::string& path : refused) EXPECT_FALSE(is_social_path(path)) << path.substr(0, 60);
}

// One forwarded request: the arguments, the request expected at the server, the server's canned
// answer, and the reply the page must get.
struct PeopleCase {
    std::string args;
    std::string method;  // empty: nothing may be sent
    std::string target;
    std::string sent;
    int status;
    std::string server_body;
    std::string reply;
};

TEST_F(RoomsCommands, PeopleForwardsListedPathsByTheirMethodAndAnswersTheServersObject) {
    const PeopleCase cases[] = {
        {R"({"path":"/v1/me"})", "GET", "/v1/me", "", 200, R"({"uid":"7","ok":false})", R"({"ok":true,"uid":"7"})"},
        {R"({"path":"/v1/me","body":null})", "GET", "/v1/me", "", 200, "", R"({"ok":true})"},
        {R"({"path":"/v1/me","body":{}})", "POST", "/v1/me", "{}", 200, R"({"a":1})", R"({"a":1,"ok":true})"},
        {R"({"path":"/v1/feed"})", "GET", "/v1/feed", "", 200, "not json", R"({"ok":true})"},
        {R"({"path":"/v1/film?uid=)" + kId128 + R"("})", "GET", "/v1/film?uid=" + kId128, "", 200, "{}",
         R"({"ok":true})"},
        {R"({"path":"/v1/film?"})", "GET", "/v1/film?", "", 200, "{}", R"({"ok":true})"},
        {R"({"path":"/v1/users"})", "POST", "/v1/users", "{}", 200, "null", R"({"ok":true})"},
        {R"({"path":"/v1/users","body":{"uids":["b","a"]}})", "POST", "/v1/users", R"({"uids":["b","a"]})", 200,
         R"({"users":[]})", R"({"ok":true,"users":[]})"},
        {R"({"path":"//v1/me"})", "POST", "//v1/me", "{}", 200, "{}", R"({"ok":true})"},
        {R"({"path":"/v1/friends/u1/accept","body":[1]})", "POST", "/v1/friends/u1/accept", "[1]", 200, "{}",
         R"({"ok":true})"},
        // Failures: the status rule for GET, the reply rule for POST.
        {R"({"path":"/v1/me"})", "GET", "/v1/me", "", 401, R"({"error":"unauthenticated"})",
         R"({"error":"http-401","ok":false})"},
        {R"({"path":"/v1/friends","body":{"code":"x"}})", "POST", "/v1/friends", R"({"code":"x"})", 401,
         R"({"error":"unauthenticated"})", R"({"error":"unauthenticated","ok":false})"},
        {R"({"path":"/v1/friends","body":{}})", "POST", "/v1/friends", "{}", 404, R"({"error":"not-found"})",
         R"({"error":"not-found","ok":false})"},
        {R"({"path":"/v1/lists","body":{}})", "POST", "/v1/lists", "{}", 201, R"({"id":"L1"})",
         R"({"error":"http","ok":false})"},
        // A reply that cannot carry "ok" is answered once, as a failure.
        {R"({"path":"/v1/me"})", "GET", "/v1/me", "", 200, "[1,2]", R"({"error":"reply","ok":false})"},
        {R"({"path":"/v1/users"})", "POST", "/v1/users", "{}", 200, R"("text")", R"({"error":"reply","ok":false})"},
        {R"({"path":"/v1/users"})", "POST", "/v1/users", "{}", 200, "42", R"({"error":"reply","ok":false})"},
        {R"({"path":"/v1/users"})", "POST", "/v1/users", "{}", 200, "true", R"({"error":"reply","ok":false})"},
        // A refused path sends nothing.
        {R"({"path":"/v1/friends/u1/block","body":{}})", "", "", "", 200, "{}", R"({"error":"path","ok":false})"},
        {R"({"path":"/v1/me/"})", "", "", "", 200, "{}", R"({"error":"path","ok":false})"},
        {R"({"path":"v1/me"})", "", "", "", 200, "{}", R"({"error":"path","ok":false})"},
        {R"({"path":"/v1/diary/..%2F..%2Fadmin"})", "", "", "", 200, "{}", R"({"error":"path","ok":false})"},
        {R"({"path":"/v1/me\u0000"})", "", "", "", 200, "{}", R"({"error":"path","ok":false})"},
    };
    for (const PeopleCase& c : cases) {
        const std::string what = c.args.substr(0, 70) + " -> " + std::to_string(c.status) + " " + c.server_body;
        // Sets the status and body the fake server gives for the next request.
        rooms_answer(c.status, c.server_body);
        // The request count before the call shows whether this case sent one.
        const std::size_t before = requests().size();
        EXPECT_EQ(reply("people", c.args), c.reply) << what;
        const auto sent = requests();
        if (c.method.empty()) {
            EXPECT_EQ(sent.size(), before) << what;
            continue;
        }
        ASSERT_EQ(sent.size(), before + 1) << what;
        EXPECT_EQ(sent.back().method, c.method) << what;
        EXPECT_EQ(sent.back().target, c.target) << what;
        EXPECT_EQ(sent.back().body, c.sent) << what;
        // Each sent request carries the fixture's signed-in user as a bearer credential.
        EXPECT_EQ(sent.back().authorization, "Bearer dev:7:Ana") << what;
    }
}

TEST_F(RoomsCommands, ARefusedPathAsksForNoCredential) {
    // With the user signed out, a refused path still answers "path"; listed paths answer
    // "signed-out" for GET and POST alike, and no request is sent.
    state->dev_user.reset();
    EXPECT_EQ(reply("people", R"({"path":"/v1/x"})"), R"({"error":"path","ok":false})");
    EXPECT_EQ(reply("people", R"({"path":"/v1/me"})"), R"({"error":"signed-out","ok":false})");
    EXPECT_EQ(reply("people", R"({"path":"/v1/users"})"), R"({"error":"signed-out","ok":false})");
    EXPECT_TRUE(requests().empty());
    // A path that is not a string is refused while the arguments are read.
    EXPECT_TRUE(call("people", R"({"path":5})").result.refused);
}

}  // namespace
}  // namespace ruvo
