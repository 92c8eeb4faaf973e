// Names of other users for the page's faces, over real HTTP on loopback.

#include "test_client.h"
#include "test_images.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace ruvo::rooms::test {
namespace {

using nlohmann::json;

// Posts a body to /v1/users as the given caller, by default the dev user ana. An empty Headers
// sends no credentials.
Reply users(unsigned short port, const std::string& body, const Headers& who = bearer("dev:ana:Ana")) {
    return request(port, "POST", "/v1/users", who, body);
}

TEST(Users, AnswersTheNamesOfTheUsersItKnowsAndLeavesOutTheOthers) {
    TestServer server;
    // One request as Bia makes her known to the server; an empty uids list is still a valid body.
    ASSERT_EQ(users(server.port(), R"({"uids":[]})", bearer("dev:bia:Bia Souza")).status, 200u);
    // Unknown uids are left out, and a repeated uid appears once, in the order first asked: bia,
    // then ana.
    const auto reply = users(server.port(), R"({"uids":["dev-bia","dev-nobody","dev-ana","dev-bia"]})");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.json(),
              json::parse(R"({"users":[{"name":"Bia Souza","uid":"dev-bia"},{"name":"Ana","uid":"dev-ana"}]})"));
}

TEST(Users, RefusesABodyOfTheWrongShapeAndAStranger) {
    TestServer server;
    // 101 uids, a list the endpoint refuses as too long.
    const std::string too_many = [] {
        json uids = json::array();
        for (int i = 0; i < 101; ++i) uids.push_back("u" + std::to_string(i));
        return json{{"uids", uids}}.dump();
    }();
    // Refused shapes: a missing uids, a uids that is not an array, a non-string element, a
    // top-level array, and the long list. Each one gets the same error body.
    for (const std::string& body :
         std::vector<std::string>{R"({})", R"({"uids":"dev-ana"})", R"({"uids":[1]})", R"([])", too_many}) {
        const auto reply = users(server.port(), body);
        EXPECT_EQ(reply.status, 400u) << body;
        EXPECT_EQ(reply.json(), json({{"error", "bad-request"}})) << body;
    }
    // Without credentials, the same valid body gets 401.
    EXPECT_EQ(users(server.port(), R"({"uids":[]})", {}).status, 401u);
}

TEST(Users, AFaceCarriesTheHandleAndTheFramedAvatar) {
    TestServer server;
    const auto port = server.port();
    const Headers bia = bearer("dev:bia:Bia");
    ASSERT_EQ(
        request(port, "POST", "/v1/me/profile", bia, R"({"handle":"bia.s","avatarPos":{"x":10,"y":90,"z":2,"ar":1.5}})")
            .status,
        200u);
    // A position without an avatar is not shown; the avatar comes with its upload.
    auto face = users(port, R"({"uids":["dev-bia"]})").json()["users"][0];
    EXPECT_EQ(face, json::parse(R"({"uid":"dev-bia","name":"Bia","handle":"bia.s"})"));
    Headers upload = bia;
    upload.emplace_back("Content-Type", "application/octet-stream");
    const std::string png = png_picture(2, 2);
    // An avatar upload answers with its url, which then appears as the face's avatar together with
    // the position saved earlier.
    const json url = request(port, "POST", "/v1/me/image?kind=avatar", upload, png).json()["url"];
    ASSERT_TRUE(url.is_string());
    face = users(port, R"({"uids":["dev-bia"]})").json()["users"][0];
    EXPECT_EQ(face["avatar"], url);
    EXPECT_EQ(face["avatarPos"], json::parse(R"({"x":10,"y":90,"z":2,"ar":1.5})"));
    // Someone who never opened their profile has a face with a name only.
    request(port, "GET", "/v1/rooms/public", bearer("dev:cai:Caio"));
    EXPECT_EQ(users(port, R"({"uids":["dev-cai"]})").json()["users"][0],
              json::parse(R"({"uid":"dev-cai","name":"Caio"})"));
}

}  // namespace
}  // namespace ruvo::rooms::test
