// Room invitations over real HTTP: only to friends, only into rooms that exist, listed in the
// profile until dismissed, bounded per sender, and gone with either user's account.

#include "social/limits.h"
#include "social_client.h"
#include "sqlite.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace ruvo::rooms::test {
namespace {

using nlohmann::json;

// Builds the body that POST /v1/invites takes; the refusal cases below also send other shapes
// directly so the server's own checks on fields and types are reached.
json invite(const std::string& to, const std::string& room) {
    return {{"to", to}, {"room", room}};
}

// Ana invites her friend Bia into a room she just made; the card in Bia's profile carries the
// room's title and the sender's display name, with art null while nobody is in the room.
TEST(Invites, AFriendSeesTheInvitationUntilDismissingIt) {
    TestServer server;
    const auto port = server.port();
    befriend(port, ana, bia);
    const std::string room = new_room(port, ana, "Sessão de sexta");

    // A successful invitation answers with an empty JSON object.
    EXPECT_EQ(post_ok(port, "/v1/invites", ana, invite("dev-bia", room)), json::object());
    // Inviting again into the same room replaces the first invitation.
    post_ok(port, "/v1/invites", ana, invite("dev-bia", room));
    const json invites = me(port, bia)["invites"];
    ASSERT_EQ(invites.size(), 1u) << invites;
    const std::string id = invites[0]["id"];
    // The id is generated by the server, so it is read back from the card before the whole card is
    // compared.
    EXPECT_EQ(invites[0],
              (json{{"id", id}, {"room", room}, {"fromName", "Ana"}, {"title", "Sessão de sexta"}, {"art", nullptr}}));
    EXPECT_EQ(me(port, ana)["invites"], json::array()) << "the sender is not invited";

    // The artwork of what the room shows, while someone is in it.
    server.gateway.set_live({{room, {"Ana"}, 1, "Filme", "hbo", "https://art.example/a.jpg"}});
    // The card's art changed without a new invitation, so it follows the live state reported by
    // the gateway at the time the profile is read.
    EXPECT_EQ(me(port, bia)["invites"][0]["art"], "https://art.example/a.jpg");

    // Only the one invited dismisses it; unknown ids are not found.
    for (const auto& [who, path] :
         {std::pair{ana, "/v1/invites/" + id + "/dismiss"}, std::pair{cai, "/v1/invites/" + id + "/dismiss"},
          std::pair{bia, std::string("/v1/invites/0123abcd/dismiss")}}) {
        // The sender, a third user and an unknown id all get the same 404 not-found answer.
        const auto reply = post(port, path, who, "{}");
        EXPECT_EQ(reply.status, 404u) << path;
        EXPECT_EQ(reply.json(), json({{"error", "not-found"}}));
    }
    // None of the refused dismissals removed the card.
    EXPECT_EQ(me(port, bia)["invites"].size(), 1u);
    EXPECT_EQ(post_ok(port, "/v1/invites/" + id + "/dismiss", bia, json::object()), json::object());
    EXPECT_EQ(me(port, bia)["invites"], json::array());
}

TEST(Invites, RefusalsNameWhatWentWrong) {
    TestServer server;
    const auto port = server.port();
    befriend(port, ana, bia);
    me(port, cai);
    const std::string room = new_room(port, ana, "Sala");
    struct Case {
        json body;
        unsigned status;
        std::string error;
    };
    // Anyone who is not a friend, including the sender herself and an unknown user, gets
    // not-friend; any room string that names no room, however odd or long, gets no-such-room; a
    // body missing a field, with a wrong type, or with a malformed or 129-character user id gets
    // bad-request.
    const Case cases[] = {
        {invite("dev-cai", room), 403, "not-friend"},
        {invite("dev-ana", room), 403, "not-friend"},
        {invite("dev-nobody", room), 403, "not-friend"},
        {invite("dev-bia", "ZZZZZZZZ"), 404, "no-such-room"},
        {invite("dev-bia", "../" + room), 404, "no-such-room"},
        {invite("dev-bia", ""), 404, "no-such-room"},
        {invite("dev-bia", std::string(5000, 'A')), 404, "no-such-room"},
        {{{"to", "dev-bia"}}, 400, "bad-request"},
        {{{"room", room}}, 400, "bad-request"},
        {{{"to", json::array({"dev-bia"})}, {"room", room}}, 400, "bad-request"},
        {{{"to", "dev-bia"}, {"room", 12345678}}, 400, "bad-request"},
        {invite("dev bia", room), 400, "bad-request"},
        {invite(std::string(129, 'a'), room), 400, "bad-request"},
        {json::array(), 400, "bad-request"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(post_ok(port, "/v1/invites", ana, c.body, c.status), json({{"error", c.error}}))
            << c.body.dump().substr(0, 80);
    }
    // No refused request left a card with either user.
    EXPECT_EQ(me(port, bia)["invites"], json::array());
    EXPECT_EQ(me(port, cai)["invites"], json::array());
    // A room that exists but whose code is typed in small letters is another code.
    std::string lower = room;
    // The char goes through unsigned char before std::tolower, since passing a negative char value
    // is undefined behaviour.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(post(port, "/v1/invites", ana, invite("dev-bia", lower).dump()).status, 404u);
}

TEST(Invites, AFloodStopsAtTheLimitAndDismissingMakesNoRoom) {
    TestServer server;
    const auto port = server.port();
    befriend(port, ana, bia);
    befriend(port, ana, cai);
    std::vector<std::string> rooms;
    // Rooms of several hosts, since one host may create only a few.
    for (int i = 0; rooms.size() < static_cast<std::size_t>(social::kMaxInvitesPerHour); ++i) {
        // i / 3 gives each host three rooms: i = 0, 1, 2 use host0, i = 3 uses host1, and so on.
        const Headers host = bearer("dev:host" + std::to_string(i / 3) + ":Host");
        const auto reply = post(port, "/v1/rooms", host, R"({"title":"Sala"})");
        ASSERT_EQ(reply.status, 201u) << reply.body;
        rooms.push_back(reply.json()["code"]);
    }
    for (int i = 0; i < social::kMaxInvitesPerHour; ++i) {
        // i % 6 is zero for i = 0, 6, 12 and so on, so Bia gets every sixth invitation and Cai the
        // rest; the five cards asserted next follow from that split of the hourly limit.
        post_ok(port, "/v1/invites", ana, invite(i % 6 ? "dev-cai" : "dev-bia", rooms[static_cast<std::size_t>(i)]));
    }
    const json cards = me(port, bia)["invites"];
    ASSERT_EQ(cards.size(), 5u);
    for (const json& card : cards) {
        post_ok(port, "/v1/invites/" + card["id"].get<std::string>() + "/dismiss", bia, json::object());
    }
    // Bia has dismissed every card, yet Ana is still refused, so dismissals do not give back room
    // in the sender's hourly count.
    EXPECT_EQ(post_ok(port, "/v1/invites", ana, invite("dev-bia", rooms[0]), 429),
              json({{"error", "too-many-invites"}}));
    EXPECT_EQ(me(port, bia)["invites"], json::array());
    // Cai holds more invitations than the profile lists, and only kMaxInvitesShown of them appear.
    EXPECT_EQ(me(port, cai)["invites"].size(), static_cast<std::size_t>(social::kMaxInvitesShown))
        << "the newest are shown";
    // Others still invite.
    befriend(port, bia, cai);
    // The limit is per sender, so Bia can still invite.
    post_ok(port, "/v1/invites", bia, invite("dev-cai", rooms[0]));
}

TEST(Invites, OldInvitationsAndThoseIntoRoomsThatAreGoneAreNotListed) {
    TestServer server;
    const auto port = server.port();
    befriend(port, ana, bia);
    befriend(port, cai, bia);
    const std::string old_room = new_room(port, ana, "Antiga");
    const std::string cai_room = new_room(port, cai, "Do Caio");
    post_ok(port, "/v1/invites", ana, invite("dev-bia", old_room));
    post_ok(port, "/v1/invites", cai, invite("dev-bia", cai_room));
    server.storage().transact([&](sqlite3* db) {
        // The invitation is aged by its lifetime plus one millisecond, so it is just past expiry.
        sql::Statement s(db, "UPDATE invites SET created_at = created_at - ?1 - 1 WHERE room_code = ?2");
        s.bind(1, std::int64_t{social::kInviteLifetimeMs}).bind(2, old_room).run();
    });
    // Only Cai's invitation remains listed.
    EXPECT_EQ(me(port, bia)["invites"].size(), 1u);
    ASSERT_EQ(post(port, "/v1/me/delete", cai, "{}").status, 200u);
    // Deleting Cai's account removed the invitation Cai had sent.
    EXPECT_EQ(me(port, bia)["invites"], json::array());
}

}  // namespace
}  // namespace ruvo::rooms::test
