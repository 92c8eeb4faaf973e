// Names of other users for the page's faces, over real HTTP on loopback.

#include "test_client.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace ruvo::rooms::test {
namespace {

using nlohmann::json;

Reply users(unsigned short port, const std::string& body, const Headers& who = bearer("dev:ana:Ana")) {
    return request(port, "POST", "/v1/users", who, body);
}

TEST(Users, AnswersTheNamesOfTheUsersItKnowsAndLeavesOutTheOthers) {
    TestServer server;
    ASSERT_EQ(users(server.port(), R"({"uids":[]})", bearer("dev:bia:Bia Souza")).status, 200u);
    const auto reply = users(server.port(), R"({"uids":["dev-bia","dev-nobody","dev-ana","dev-bia"]})");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.json(),
              json::parse(R"({"users":[{"name":"Bia Souza","uid":"dev-bia"},{"name":"Ana","uid":"dev-ana"}]})"));
}

TEST(Users, RefusesABodyOfTheWrongShapeAndAStranger) {
    TestServer server;
    const std::string too_many = [] {
        json uids = json::array();
        for (int i = 0; i < 101; ++i) uids.push_back("u" + std::to_string(i));
        return json{{"uids", uids}}.dump();
    }();
    for (const std::string& body :
         std::vector<std::string>{R"({})", R"({"uids":"dev-ana"})", R"({"uids":[1]})", R"([])", too_many}) {
        const auto reply = users(server.port(), body);
        EXPECT_EQ(reply.status, 400u) << body;
        EXPECT_EQ(reply.json(), json({{"error", "bad-request"}})) << body;
    }
    EXPECT_EQ(users(server.port(), R"({"uids":[]})", {}).status, 401u);
}

}  // namespace
}  // namespace ruvo::rooms::test
