/*
 * Thin wrappers over the shared request helper that call the social API on a test server's port,
 * check each reply's status with a non-fatal gtest expectation and answer the parsed JSON body.
 * The helpers build on one another: me is a plain get_json, post_ok checks a POST, and befriend
 * and new_room compose these, so a failed step records a test failure but still returns the body
 * it got.
 */
#include "social_client.h"

#include <gtest/gtest.h>

namespace ruvo::rooms::test {

using nlohmann::json;

json me(unsigned short port, const Headers& who) {
    return get_json(port, "/v1/me", who);
}

json get_json(unsigned short port, const std::string& path, const Headers& who, unsigned status) {
    const auto reply = request(port, "GET", path, who);
    // Only the first 300 characters of the body go into the failure message; the body is parsed
    // and returned either way.
    EXPECT_EQ(reply.status, status) << path << " -> " << reply.body.substr(0, 300);
    return reply.json();
}

Reply post(unsigned short port, const std::string& path, const Headers& who, const std::string& body) {
    return request(port, "POST", path, who, body);
}

json post_ok(unsigned short port, const std::string& path, const Headers& who, const json& body, unsigned status) {
    const auto reply = post(port, path, who, body.dump());
    EXPECT_EQ(reply.status, status) << path << " " << body.dump().substr(0, 200) << " -> " << reply.body.substr(0, 300);
    return reply.json();
}

void befriend(unsigned short port, const Headers& a, const Headers& b) {
    // The accept path is keyed by the requester's uid, so both uids are read from /v1/me first.
    const std::string a_uid = me(port, a)["uid"];
    const std::string b_uid = me(port, b)["uid"];
    post_ok(port, "/v1/friends", a, {{"uid", b_uid}});
    post_ok(port, "/v1/friends/" + a_uid + "/accept", b, json::object());
}

std::string new_room(unsigned short port, const Headers& who, const std::string& title) {
    // Room creation is expected to answer 201, not the default 200.
    return post_ok(port, "/v1/rooms", who, {{"title", title}}, 201)["code"];
}

json uids(const json& people) {
    json out = json::array();
    // Order is kept, so the result equals only an array listing the uids in the same order.
    for (const json& p : people) out.push_back(p["uid"]);
    return out;
}

}  // namespace ruvo::rooms::test
