// Hostile bodies and floods on every social path: never a failure of the server, and never a
// read or a change of another user's private records.

#include "social/limits.h"
#include "social_client.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace ruvo::rooms::test {
namespace {

using nlohmann::json;

// Ana is the attacker.

std::string nested(int depth, const std::string& open, const std::string& close) {
    // Opens, then closes, depth times; for example nested(2, "[", "]") gives "[[]]".
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(SocialHostile, NoBodyOnAnyPathFailsTheServerOrReachesAnothersRecords) {
    TestServer server;
    const auto port = server.port();
    // Bia and Caio are friends with an entry, a list, a watchlist and an invitation; Ana is neither's friend.
    befriend(port, bia, cai);
    const std::string room = new_room(port, bia, "Sala");
    const std::string entry =
        post_ok(port, "/v1/diary", bia,
                {{"key", "k"}, {"title", "T"}, {"with", {{{"uid", "dev-cai"}, {"name", "C"}}}}})["entry"]["id"];
    const std::string list =
        post_ok(port, "/v1/lists", bia, {{"list", {{"id", ""}, {"title", "L"}}}})["lists"][0]["id"];
    post_ok(port, "/v1/watchlist", bia, {{"item", {{"key", "w"}, {"title", "W"}}}, {"on", true}});
    post_ok(port, "/v1/invites", bia, {{"to", "dev-cai"}, {"room", room}});
    // The invitation id is read from Caio, its recipient.
    const std::string invite = me(port, cai)["invites"][0]["id"];
    me(port, ana);
    // Snapshots taken after setup; the end of the test requires all three unchanged.
    const json bia_before = get_json(port, "/v1/film", bia), cai_before = me(port, cai), bia_me = me(port, bia);

    // Besides Ana's own paths, these name others' ids: accepting a request Bia never sent,
    // dismissing Caio's invitation, editing or removing Bia's entry and list.
    const std::vector<std::string> paths = {
        "/v1/me/profile",
        "/v1/friends",
        "/v1/friends/dev-bia/accept",
        "/v1/friends/dev-cai/decline",
        "/v1/friends/dev-cai/remove",
        "/v1/invites",
        "/v1/invites/" + invite + "/dismiss",
        "/v1/diary",
        "/v1/diary/" + entry,
        "/v1/diary/" + entry + "/remove",
        "/v1/lists",
        "/v1/lists/" + list + "/remove",
        "/v1/watchlist",
        "/v1/favorites",
        "/v1/users",
    };
    // Non-object and truncated JSON, bytes that are not UTF-8, nesting 20000 or 10000 deep, 60 KiB
    // strings, prototype-style keys, and bodies that name Bia's list and room.
    std::vector<std::string> bodies = {
        "null",
        "[]",
        "\"x\"",
        "7",
        "true",
        "{",
        "{\"a\":",
        "\xff\xfe",
        "{}",
        nested(20000, "[", "]"),
        "{\"key\":" + nested(20000, "[", "]") + "}",
        "{\"list\":" + nested(10000, "{\"a\":", "}") + "}",
        json{{"key", std::string(60 * 1024, 'k')}}.dump(),
        json{{"review", std::string(60 * 1024, 'r')}, {"rating", 5}}.dump(),
        json{{"x", 1}, {"__proto__", {{"admin", true}}}, {"constructor", nullptr}}.dump(),
        // Another user's records named in a body.
        json{{"list", {{"id", list}, {"title", "mine now"}, {"items", json::array()}}}}.dump(),
        json{{"to", "dev-cai"}, {"room", room}}.dump(),
        json{{"uid", "dev-bia"}, {"code", "ABCDEFGH"}}.dump(),
    };
    const std::vector<std::string> members = {
        "key",    "title", "art",       "link",      "room",   "with",   "rating", "review", "spoiler",
        "liked",  "item",  "on",        "items",     "list",   "to",     "uid",    "code",   "displayName",
        "handle", "bio",   "avatarPos", "bannerPos", "banner", "avatar", "uids"};
    // Each of the 25 members gets each of these 7 values of wrong type or extreme size, adding 175
    // bodies to the 18 above, 193 in all; across 15 paths that is 2895 posts, hence the check for
    // more than 2000.
    const std::vector<json> values = {nullptr, -1, 1e300, "s", json::array({1}), json::object({{"k", 1}}), true};
    for (const std::string& member : members) {
        for (const json& value : values) bodies.push_back(json{{member, value}}.dump());
    }

    int answered = 0;
    for (const std::string& path : paths) {
        for (const std::string& body : bodies) {
            const auto reply = post(port, path, ana, body);
            // A zero status stops the test at once; statuses at 500 and above are only expected,
            // so the remaining bodies are still tried.
            ASSERT_NE(reply.status, 0u) << path << " " << body.substr(0, 80);
            EXPECT_LT(reply.status, 500u) << path << " " << body.substr(0, 80) << " -> " << reply.body;
            ++answered;
        }
    }
    EXPECT_GT(answered, 2000);
    // Only Ana's own records may have changed.
    EXPECT_EQ(get_json(port, "/v1/film", bia), bia_before);
    EXPECT_EQ(me(port, cai), cai_before);
    EXPECT_EQ(me(port, bia), bia_me);
    // Ana has no friends, so her feed must stay empty whatever the flood did.
    EXPECT_EQ(get_json(port, "/v1/feed", ana)["items"], json::array());

    // Queries that try to name Bia's page some other way answer Ana's own page or not-friend.
    for (const std::string query :
         {"uid=dev-bia", "uid=dev-bia&uid=dev-ana", "uid=%00", "uid=dev%2Dbia", "%75id=dev-bia", "uid[]=dev-bia",
          "UID=dev-bia", "uid=dev-bia%00", "uid=+dev-bia"}) {
        const auto reply = request(port, "GET", "/v1/film?" + query, ana);
        // Accepts either a refusal or Ana's own page, identified by its uid.
        EXPECT_TRUE(reply.status == 403 || (reply.status == 200 && reply.json()["uid"] == "dev-ana"))
            << query << " -> " << reply.status << " " << reply.body.substr(0, 120);
    }
}

TEST(SocialHostile, TextsOthersSeeLoseControlAndDirectionCharacters) {
    TestServer server;
    const auto port = server.port();
    befriend(port, ana, bia);
    // A NUL, a bell and the marks that turn or isolate the text around them, which would let
    // "Ana" show as another name.
    const std::string dirty = std::string("A\0n\x07", 4) + "\u202E" + "a\u2066 X\u2069";
    // What remains once the NUL, bell and direction marks are dropped: A, n, a, space, X.
    const std::string clean = "Ana X";
    post_ok(port, "/v1/me/profile", ana, {{"displayName", dirty}, {"bio", dirty}});
    const json entry =
        post_ok(port, "/v1/diary", ana,
                {{"key", "k"}, {"title", dirty}, {"with", {{{"uid", "dev-bia"}, {"name", dirty}}}}})["entry"];
    post_ok(port, "/v1/diary/" + entry["id"].get<std::string>(), ana, {{"review", dirty + "\nfim"}});
    post_ok(port, "/v1/lists", ana, {{"list", {{"id", ""}, {"title", dirty}, {"note", dirty}}}});
    post_ok(port, "/v1/watchlist", ana, {{"item", {{"key", "w"}, {"title", dirty}}}, {"on", true}});

    const json page = get_json(port, "/v1/film?uid=dev-ana", bia);
    const json profile = me(port, ana);
    EXPECT_EQ(profile["name"], clean);
    EXPECT_EQ(profile["bio"], clean);
    EXPECT_EQ(page["diary"][0]["title"], clean);
    // Though sent as the dirty text, the companion name comes back as Bia.
    EXPECT_EQ(page["diary"][0]["with"][0]["name"], "Bia") << "a companion goes by the name the server knows";
    EXPECT_EQ(page["diary"][0]["review"], clean + "\nfim") << "line breaks stay";
    EXPECT_EQ(page["lists"][0]["title"], clean);
    EXPECT_EQ(page["lists"][0]["note"], clean);
    EXPECT_EQ(page["watchlist"][0]["title"], clean);
}

TEST(SocialHostile, AFloodOfRequestsToOneUserStopsAtTheLimit) {
    TestServer server;
    const auto port = server.port();
    me(port, ana);
    // Exactly the limit's number of distinct users each send Ana one request, and each is
    // accepted.
    for (int i = 0; i < social::kMaxPendingReceived; ++i) {
        const Headers suitor = bearer("dev:s" + std::to_string(i) + ":S");
        ASSERT_EQ(post(port, "/v1/friends", suitor, R"({"uid":"dev-ana"})").status, 200u) << i;
    }
    // One more request from a new user is answered 429.
    EXPECT_EQ(post_ok(port, "/v1/friends", bearer("dev:late:L"), {{"uid", "dev-ana"}}, 429),
              json({{"error", "too-many-requests"}}));
    const json profile = me(port, ana);
    EXPECT_EQ(profile["requests"].size(), static_cast<std::size_t>(social::kMaxPendingReceived));
    // Answering one makes room for another.
    post_ok(port, "/v1/friends/dev-s0/decline", ana, json::object());
    post_ok(port, "/v1/friends", bearer("dev:late:L"), {{"uid", "dev-ana"}});
}

}  // namespace
}  // namespace ruvo::rooms::test
