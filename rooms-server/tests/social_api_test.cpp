// The social API over real HTTP on loopback: profiles, handles, friend codes and friendships.

#include "social/limits.h"
#include "social_client.h"
#include "sqlite.h"
#include "test_images.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace ruvo::rooms::test {
namespace {

using nlohmann::json;

Reply add_by_code(unsigned short port, const Headers& who, const std::string& code) {
    // Asks for friendship by friend code rather than by uid.
    return post(port, "/v1/friends", who, json{{"code", code}}.dump());
}

// Sums in one query the profile rows of uid and the friendship and request rows on either side of
// it; 0 means nothing refers to the user.
int social_rows_of(Storage& storage, const std::string& uid) {
    int rows = 0;
    storage.transact([&](sqlite3* db) {
        sql::Statement s(db,
                         "SELECT (SELECT count(*) FROM profiles WHERE uid = ?1) + "
                         "(SELECT count(*) FROM friends WHERE uid = ?1 OR friend_uid = ?1) + "
                         "(SELECT count(*) FROM friend_requests WHERE from_uid = ?1 OR to_uid = ?1)");
        s.bind(1, uid);
        s.step();
        rows = static_cast<int>(s.integer(0));
    });
    return rows;
}

// Every path the desktop's social proxy lets through, by the method it uses, as the page calls it.
TEST(SocialPaths, EveryPathThePageUsesIsServed) {
    TestServer server;
    const auto port = server.port();
    me(port, bia);
    const std::string room = new_room(port, ana, "Sala");
    struct Call {
        std::string method, path;
        std::function<json()> body;  // none for a GET
    };
    std::string entry, list, invite;
    const auto none = std::function<json()>();
    const auto empty = [] { return json::object(); };
    // Calls run in this order because later paths and bodies use ids that earlier answers give:
    // the diary entry, the list and the invite.
    const Call calls[] = {
        {"GET", "/v1/me", none},
        {"POST", "/v1/me/profile",
         [] {
             // The handle is changed early, so the paths after it run against an edited profile.
             return json{{"displayName", "Ana S"}, {"handle", "ana_s"}};
         }},
        {"POST", "/v1/friends",
         [] {
             // Ana asks Bia by uid; the next call has Bia accept it.
             return json{{"uid", "dev-bia"}};
         }},
        {"POST", "/v1/friends/dev-ana/accept", empty},  // as Bia, below
        {"POST", "/v1/users",
         [] {
             return json{{"uids", {"dev-bia"}}};
         }},
        {"POST", "/v1/invites",
         [&] {
             // The room is captured by reference from the room made before the calls.
             return json{{"to", "dev-bia"}, {"room", room}};
         }},
        {"POST", "/v1/diary",
         [] {
             return json{{"key", "k"},  {"title", "T"},       {"art", nullptr},
                         {"link", "k"}, {"room", "ABCDEFGH"}, {"with", json::array()}};
         }},
        {"POST", "/v1/diary/{entry}",
         [] {
             // Update body for the entry that the /v1/diary call created.
             return json{{"rating", 3.5}, {"review", "bom"}, {"spoiler", false}, {"liked", true}};
         }},
        {"POST", "/v1/watchlist",
         [] {
             return json{{"item", {{"key", "k"}, {"title", "T"}, {"art", nullptr}, {"link", nullptr}}}, {"on", true}};
         }},
        {"POST", "/v1/favorites",
         [] {
             return json{{"items", json::array()}};
         }},
        {"POST", "/v1/lists",
         [] {
             return json{{"list", {{"id", ""}, {"title", "L"}, {"note", ""}, {"items", json::array()}}}};
         }},
        {"GET", "/v1/film", none},
        {"GET", "/v1/film?uid=dev-bia", none},
        {"GET", "/v1/feed", none},
        {"POST", "/v1/lists/{list}/remove", empty},
        {"POST", "/v1/diary/{entry}/remove", empty},
        {"POST", "/v1/invites/{invite}/dismiss", empty},  // as Bia
        {"POST", "/v1/friends/dev-bia/remove", empty},
        {"POST", "/v1/friends",
         [] {
             // Ana asks again after the removal, so that Bia has a fresh request to decline in the
             // last call.
             return json{{"uid", "dev-bia"}};
         }},
        {"POST", "/v1/friends/dev-ana/decline", empty},  // as Bia
    };
    for (const Call& call : calls) {
        std::string path = call.path;
        for (const auto& [mark, id] :
             {std::pair{"{entry}", &entry}, std::pair{"{list}", &list}, std::pair{"{invite}", &invite}}) {
            // Only the first occurrence of each mark is replaced, with the id captured so far.
            if (const auto at = path.find(mark); at != std::string::npos) path.replace(at, std::strlen(mark), *id);
        }
        // Accepting or declining Ana's request and dismissing the invite sent to Bia must come
        // from Bia. Every other call is Ana's.
        const bool as_bia = path.find("dev-ana/") != std::string::npos || path.find("/dismiss") != std::string::npos;
        // A call with no body sends an empty string, GET or not.
        const auto reply = request(port, call.method, path, as_bia ? bia : ana, call.body ? call.body().dump() : "");
        // ASSERT stops at the first failure, since the calls after it would use ids never
        // captured.
        ASSERT_EQ(reply.status, 200u) << call.method << " " << path << " -> " << reply.body;
        const json answer = reply.json();
        // Ids are captured by exact path, so the later "/v1/diary/..." calls do not overwrite
        // them.
        if (path == "/v1/diary") entry = answer["entry"]["id"];
        if (path == "/v1/lists") list = answer["lists"][0]["id"];
        // The invite id is read from Bia's side, the one it was sent to.
        if (path == "/v1/invites") invite = me(port, bia)["invites"][0]["id"];
    }
}

TEST(SocialProfile, ANewUserHasAProfileWithAFriendCodeThatStays) {
    TestServer server;
    const json profile = me(server.port(), ana);
    EXPECT_EQ(profile["uid"], "dev-ana");
    EXPECT_EQ(profile["name"], "Ana");
    EXPECT_TRUE(profile["handle"].is_null());
    EXPECT_TRUE(profile["avatar"].is_null());
    EXPECT_TRUE(profile["bannerPos"].is_null());
    EXPECT_EQ(profile["friends"], json::array());
    EXPECT_EQ(profile["requests"], json::array());
    EXPECT_EQ(profile["invites"], json::array());
    const std::string code = profile["friendCode"];
    // The code is 8 characters, the same on a second read and different for another user.
    EXPECT_EQ(code.size(), 8u);
    EXPECT_EQ(me(server.port(), ana)["friendCode"], code);
    EXPECT_NE(me(server.port(), bia)["friendCode"], code);
}

TEST(SocialProfile, EditsAreCheckedAndBadOnesChangeNothing) {
    TestServer server;
    const auto port = server.port();
    struct Case {
        std::string body;
        unsigned status;
        std::string error;  // empty on success
    };
    // Cases run in order against Ana's one profile, and only the first and the last succeed. A
    // non-string handle is bad-request rather than bad-handle. Names are trimmed, and a name that
    // is blank after trimming is refused. Positions need x, y, z and ar as numbers, x within range
    // and ar not 0. Unknown keys are ignored with 200.
    const Case cases[] = {
        {R"({"displayName":"  Ana Souza  ","handle":"ana.souza_1","bio":"oi"})", 200, ""},
        {R"({"handle":"ab"})", 400, "bad-handle"},
        {R"({"handle":"abcdefghijklmnopqrstu"})", 400, "bad-handle"},
        {R"({"handle":"ana souza"})", 400, "bad-handle"},
        {R"({"handle":"@ana"})", 400, "bad-handle"},
        {R"({"handle":"ána"})", 400, "bad-handle"},
        {R"({"handle":""})", 400, "bad-handle"},
        {R"({"handle":7})", 400, "bad-request"},
        {R"({"displayName":["Ana"]})", 400, "bad-request"},
        {R"({"displayName":"   "})", 400, "bad-request"},
        {R"({"avatarPos":{"x":101,"y":50,"z":1,"ar":1}})", 400, "bad-request"},
        {R"({"avatarPos":{"x":50,"y":50,"ar":1}})", 400, "bad-request"},
        {R"({"bannerPos":{"x":"50","y":50,"z":1,"ar":1}})", 400, "bad-request"},
        {R"({"bannerPos":{"x":50,"y":50,"z":1,"ar":0}})", 400, "bad-request"},
        {R"({"banner":"http://evil/v1/img/00000000000000000000000000000000"})", 400, "bad-request"},
        {R"([])", 400, "bad-request"},
        {R"({"displayName":)", 400, "bad-request"},
        {R"({"nickname":"x","admin":true})", 200, ""},
    };
    for (const auto& c : cases) {
        const auto reply = post(port, "/v1/me/profile", ana, c.body);
        EXPECT_EQ(reply.status, c.status) << c.body << " -> " << reply.body;
        EXPECT_EQ(reply.json(), (c.error.empty() ? json::object() : json{{"error", c.error}})) << c.body;
    }
    // The profile shows only the first case's edits, so each refused edit changed nothing.
    const json profile = me(port, ana);
    EXPECT_EQ(profile["name"], "Ana Souza");
    EXPECT_EQ(profile["handle"], "ana.souza_1");
    EXPECT_EQ(profile["bio"], "oi");
    // No avatar position case ever succeeded.
    EXPECT_TRUE(profile["avatarPos"].is_null());

    // Positions are kept; long texts are cut, counted in characters.
    ASSERT_EQ(post(port, "/v1/me/profile", ana,
                   json{{"avatarPos", {{"x", 10}, {"y", 20.5}, {"z", 2}, {"ar", 1.5}}},
                        {"displayName", std::string(500, 'a')},
                        {"bio", std::string(1000, 'b') + "ç"}}
                       .dump())
                  .status,
              200u);
    const json cut = me(port, ana);
    // The position comes back with exactly the numbers sent.
    EXPECT_EQ(cut["avatarPos"], json::parse(R"({"ar":1.5,"x":10,"y":20.5,"z":2})"));
    EXPECT_EQ(cut["name"], std::string(social::kMaxNameChars, 'a'));
    EXPECT_EQ(cut["bio"], std::string(social::kMaxBioChars, 'b'));
    // A body past the server's size limit is refused before it is read, never a 500.
    EXPECT_EQ(post(port, "/v1/me/profile", ana, json{{"bio", std::string(100 * 1024, 'x')}}.dump()).status, 413u);
}

TEST(SocialProfile, HandlesAreUniqueWithoutRegardToCase) {
    TestServer server;
    const auto port = server.port();
    const auto set_handle = [&](const Headers& who, const std::string& handle) {
        return post(port, "/v1/me/profile", who, json{{"handle", handle}}.dump());
    };
    // The first handle, in mixed case, is what the later checks compare against.
    ASSERT_EQ(set_handle(ana, "Ana.S").status, 200u);
    const auto taken = set_handle(bia, "ana.s");
    EXPECT_EQ(taken.status, 409u);
    EXPECT_EQ(taken.json(), json({{"error", "handle-taken"}}));
    EXPECT_TRUE(me(port, bia)["handle"].is_null());
    // A user may recase their own handle, and it is stored with the new letters.
    EXPECT_EQ(set_handle(ana, "ANA.S").status, 200u) << "one's own handle in other letters";
    EXPECT_EQ(me(port, ana)["handle"], "ANA.S");
    ASSERT_EQ(set_handle(ana, "ana_souza").status, 200u);
    // Ana's change to another handle left "Ana.S" free for Bia in any case.
    EXPECT_EQ(set_handle(bia, "ana.s").status, 200u) << "a released handle is free";
}

TEST(SocialProfile, RemovingTheBannerKeepsTheAvatar) {
    TestServer server;
    const std::string png = png_picture(2, 2);
    Headers upload = ana;
    upload.emplace_back("Content-Type", "application/octet-stream");
    const auto avatar = request(server.port(), "POST", "/v1/me/image?kind=avatar", upload, png).json()["url"];
    // The banner's bytes differ from the avatar's by the extra byte appended.
    request(server.port(), "POST", "/v1/me/image?kind=banner", upload, png + "b");
    EXPECT_TRUE(me(server.port(), ana)["banner"].is_string());
    // Setting banner to null clears only the banner; the avatar URL stays the one answered at
    // upload.
    ASSERT_EQ(post(server.port(), "/v1/me/profile", ana, R"({"banner":null})").status, 200u);
    const json profile = me(server.port(), ana);
    EXPECT_TRUE(profile["banner"].is_null());
    EXPECT_EQ(profile["avatar"], avatar);
}

TEST(Friends, RequestAcceptDeclineAndRemove) {
    TestServer server;
    const auto port = server.port();
    const std::string ana_code = me(port, ana)["friendCode"];
    me(port, cai);

    // Typed in small letters with spaces around, as a person would.
    std::string typed = "  " + ana_code + " ";
    // The code is sent lower-cased and padded with spaces, so the server trims it and matches
    // without regard to case.
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto reply = add_by_code(port, bia, typed);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.json(), json({{"status", "requested"}}));
    // Asking again answers "requested" and leaves a single request.
    EXPECT_EQ(add_by_code(port, bia, ana_code).json(), json({{"status", "requested"}})) << "asking twice";
    EXPECT_EQ(me(port, ana)["requests"], json::parse(R"([{"name":"Bia","uid":"dev-bia"}])"));
    EXPECT_EQ(me(port, bia)["requests"], json::array()) << "only the one asked sees the request";

    // Someone else cannot answer it, nor end friendships that are not theirs.
    EXPECT_EQ(post(port, "/v1/friends/dev-bia/accept", cai, "{}").status, 404u);
    EXPECT_EQ(me(port, ana)["requests"].size(), 1u);

    ASSERT_EQ(post(port, "/v1/friends/dev-bia/accept", ana, "{}").status, 200u);
    EXPECT_EQ(uids(me(port, ana)["friends"]), json({"dev-bia"}));
    EXPECT_EQ(uids(me(port, bia)["friends"]), json({"dev-ana"}));
    EXPECT_EQ(me(port, ana)["requests"], json::array());
    // Asking a user who is already a friend answers "friends".
    EXPECT_EQ(add_by_code(port, bia, ana_code).json(), json({{"status", "friends"}}));
    // Removing a friendship Cai is not part of answers 200 and changes nothing.
    EXPECT_EQ(post(port, "/v1/friends/dev-ana/remove", cai, "{}").status, 200u);
    EXPECT_EQ(uids(me(port, bia)["friends"]), json({"dev-ana"}));

    ASSERT_EQ(post(port, "/v1/friends/dev-ana/remove", bia, "{}").status, 200u);
    EXPECT_EQ(me(port, ana)["friends"], json::array());
    EXPECT_EQ(me(port, bia)["friends"], json::array());

    // Declined: no friendship, no request left; a request crossing one the other way befriends.
    ASSERT_EQ(post(port, "/v1/friends", cai, R"({"uid":"dev-ana"})").json(), json({{"status", "requested"}}));
    ASSERT_EQ(post(port, "/v1/friends/dev-cai/decline", ana, "{}").status, 200u);
    EXPECT_EQ(me(port, ana)["requests"], json::array());
    EXPECT_EQ(me(port, cai)["friends"], json::array());
    // A declined user may ask again.
    ASSERT_EQ(post(port, "/v1/friends", cai, R"({"uid":"dev-ana"})").status, 200u);
    // Ana asking Cai while Cai's request to her is pending makes them friends at once.
    EXPECT_EQ(post(port, "/v1/friends", ana, R"({"uid":"dev-cai"})").json(), json({{"status", "friends"}}));
    EXPECT_EQ(uids(me(port, cai)["friends"]), json({"dev-ana"}));
}

TEST(Friends, RefusalsNameWhatWentWrong) {
    TestServer server;
    const auto port = server.port();
    const std::string ana_code = me(port, ana)["friendCode"];
    me(port, bia);
    struct Case {
        std::string path, body;
        unsigned status;
        std::string error;
    };
    // Malformed codes answer 400 bad-code; a well-formed code nobody holds answers 404
    // no-such-code. Giving both code and uid, or a body that is not an object, is bad-request. An
    // unknown action or a uid of 129 characters is not-found.
    const Case cases[] = {
        {"/v1/friends", json{{"code", ana_code}}.dump(), 400, "self"},
        {"/v1/friends", R"({"uid":"dev-ana"})", 400, "self"},
        {"/v1/friends", R"({"code":"ABC"})", 400, "bad-code"},
        {"/v1/friends", R"({"code":""})", 400, "bad-code"},
        {"/v1/friends", R"({"code":"AAAA-AAAA"})", 400, "bad-code"},
        {"/v1/friends", R"({"code":"00000000"})", 400, "bad-code"},
        {"/v1/friends", json{{"code", std::string(70000 / 2, 'A')}}.dump(), 400, "bad-code"},
        {"/v1/friends", R"({"code":"ZZZZZZZZ"})", 404, "no-such-code"},
        {"/v1/friends", R"({"uid":"dev-nobody"})", 404, "not-found"},
        {"/v1/friends", R"({"uid":"../dev-bia"})", 404, "not-found"},
        {"/v1/friends", R"({})", 400, "bad-request"},
        {"/v1/friends", R"({"code":12345678})", 400, "bad-request"},
        {"/v1/friends", R"({"uid":["dev-bia"]})", 400, "bad-request"},
        {"/v1/friends", json{{"code", ana_code}, {"uid", "dev-bia"}}.dump(), 400, "bad-request"},
        {"/v1/friends", R"("dev-bia")", 400, "bad-request"},
        {"/v1/friends/dev-bia/accept", "{}", 404, "not-found"},
        {"/v1/friends/dev-bia/block", "{}", 404, "not-found"},
        {"/v1/friends/" + std::string(129, 'a') + "/remove", "{}", 404, "not-found"},
    };
    for (const auto& c : cases) {
        const auto reply = post(port, c.path, ana, c.body);
        EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body.substr(0, 60) << " -> " << reply.body;
        EXPECT_EQ(reply.json(), json({{"error", c.error}})) << c.path << " " << c.body.substr(0, 60);
    }
    // None of the refused posts left a request or a friendship behind.
    EXPECT_EQ(me(port, bia)["requests"], json::array());
    EXPECT_EQ(me(port, ana)["friends"], json::array());
    // A request with no bearer token answers 401.
    EXPECT_EQ(request(port, "GET", "/v1/me").status, 401u);
}

TEST(Friends, AFloodOfRequestsStopsAtTheLimit) {
    TestServer server;
    const auto port = server.port();
    // One user more than the limit is made, so that the refused request names a real user and the
    // 429 can only come from the limit.
    for (int i = 0; i <= social::kMaxPendingSent; ++i) {
        server.storage().ensure_user("u" + std::to_string(i), "U", 0);
    }
    for (int i = 0; i < social::kMaxPendingSent; ++i) {
        ASSERT_EQ(post(port, "/v1/friends", ana, json{{"uid", "u" + std::to_string(i)}}.dump()).status, 200u) << i;
    }
    const auto refused =
        post(port, "/v1/friends", ana, json{{"uid", "u" + std::to_string(social::kMaxPendingSent)}}.dump());
    EXPECT_EQ(refused.status, 429u);
    EXPECT_EQ(refused.json(), json({{"error", "too-many-requests"}}));
}

TEST(Friends, DeletingTheAccountLeavesNoSocialTrace) {
    TestServer server;
    const auto port = server.port();
    const std::string ana_code = me(port, ana)["friendCode"];
    me(port, bia);
    me(port, cai);
    ASSERT_EQ(post(port, "/v1/me/profile", ana, R"({"handle":"ana"})").status, 200u);
    add_by_code(port, bia, ana_code);
    ASSERT_EQ(post(port, "/v1/friends/dev-bia/accept", ana, "{}").status, 200u);
    // Cai's request crossed by Ana's makes them friends too, so Ana ends with two friends and a
    // handle.
    ASSERT_EQ(post(port, "/v1/friends", cai, R"({"uid":"dev-ana"})").status, 200u);
    ASSERT_EQ(post(port, "/v1/friends", ana, R"({"uid":"dev-cai"})").json(), json({{"status", "friends"}}));
    // Bia's request to Cai involves no Ana and must survive the deletion.
    ASSERT_EQ(post(port, "/v1/friends", bia, R"({"uid":"dev-cai"})").status, 200u);

    ASSERT_EQ(post(port, "/v1/me/delete", ana, "{}").status, 200u);
    // Every profile, friendship and request row naming Ana is gone.
    EXPECT_EQ(social_rows_of(server.storage(), "dev-ana"), 0);
    EXPECT_EQ(uids(me(port, bia)["friends"]), json::array());
    EXPECT_EQ(uids(me(port, cai)["friends"]), json::array());
    EXPECT_EQ(uids(me(port, cai)["requests"]), json({"dev-bia"})) << "other users' requests stay";
    // Ana's old friend code no longer finds anyone.
    EXPECT_EQ(add_by_code(port, bia, ana_code).status, 404u);
    // The released handle is free, even in other letters.
    EXPECT_EQ(post(port, "/v1/me/profile", bia, R"({"handle":"ANA"})").status, 200u) << "the handle is free";

    // Coming back starts afresh.
    const json again = me(port, ana);
    // Coming back gives Ana a new friend code, not the old one.
    EXPECT_NE(again["friendCode"], ana_code);
    EXPECT_EQ(again["friends"], json::array());
}

}  // namespace
}  // namespace ruvo::rooms::test
