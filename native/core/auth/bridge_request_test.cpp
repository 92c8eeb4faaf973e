/*
 * Runs judge_bridge_request over a table of requests and their expected replies. The table covers
 * origin matching, pre-flight, method and target, body forms, the ticket comparison, and both ends
 * of the token length range. Further tests check the cut-off at kMaxBridgeBody and call
 * tickets_match directly.
 */
#include "core/auth/bridge_request.h"

#include <gtest/gtest.h>

namespace ruvo {
namespace {

constexpr std::string_view kOrigin = "https://entrar.example";
// A 64-byte ticket, and a token of exactly kMinIdToken bytes, the shortest that is accepted.
const std::string kTicket(64, 'a');
const std::string kToken(50, 't');

// Builds the object form with the ticket first; the "extra member" row puts idToken first to show
// that member order does not matter.
std::string body(const std::string& ticket, const std::string& token) {
    return R"({"ticket":")" + ticket + R"(","idToken":")" + token + R"("})";
}

TEST(BridgeRequest, AnswersEachRequestAsTheTableSays) {
    struct Case {
        const char* what;
        BridgeRequest request;
        BridgeReply reply;
    };
    const std::string origin(kOrigin);
    // A wrong origin gets 403 before the method is even looked at. Tokens of 49 and 20000 bytes
    // sit just outside the range 50 to 19999. A repeated "ticket" is refused even though its
    // second value is right. Trailing whitespace is accepted while a trailing "x" is not.
    const Case cases[] = {
        {"no origin", {"OPTIONS", "/complete", {}, ""}, {403, false, {}}},
        {"other origin", {"POST", "/complete", {"https://evil.example"}, body(kTicket, kToken)}, {403, false, {}}},
        {"origin with slash", {"OPTIONS", "/complete", {origin + "/"}, ""}, {403, false, {}}},
        {"origin in capitals", {"OPTIONS", "/complete", {"https://ENTRAR.example"}, ""}, {403, false, {}}},
        {"one of two origins", {"OPTIONS", "/x", {"https://evil.example", origin}, ""}, {204, true, {}}},
        {"pre-flight anywhere", {"OPTIONS", "/anything", {origin}, ""}, {204, true, {}}},
        {"get", {"GET", "/complete", {origin}, ""}, {404, true, {}}},
        {"query", {"POST", "/complete?x=1", {origin}, body(kTicket, kToken)}, {404, true, {}}},
        {"absolute target", {"POST", "http://127.0.0.1/complete", {origin}, body(kTicket, kToken)}, {404, true, {}}},
        {"not utf-8", {"POST", "/complete", {origin}, "{\"ticket\":\"\xff\"}"}, {500, false, {}}},
        {"not json", {"POST", "/complete", {origin}, "ticket=1"}, {400, true, {}}},
        {"wrong ticket", {"POST", "/complete", {origin}, body(std::string(64, 'b'), kToken)}, {400, true, {}}},
        {"longer ticket", {"POST", "/complete", {origin}, body(kTicket + "a", kToken)}, {400, true, {}}},
        {"token 49", {"POST", "/complete", {origin}, body(kTicket, std::string(49, 't'))}, {400, true, {}}},
        {"token 20000", {"POST", "/complete", {origin}, body(kTicket, std::string(20'000, 't'))}, {400, true, {}}},
        {"ticket twice",
         {"POST", "/complete", {origin}, R"({"ticket":"x","ticket":")" + kTicket + R"(","idToken":")" + kToken + "\"}"},
         {400, true, {}}},
        {"token a number",
         {"POST", "/complete", {origin}, R"({"ticket":")" + kTicket + R"(","idToken":5})"},
         {400, true, {}}},
        {"token null",
         {"POST", "/complete", {origin}, R"({"ticket":")" + kTicket + R"(","idToken":null})"},
         {400, true, {}}},
        {"trailing text", {"POST", "/complete", {origin}, body(kTicket, kToken) + "x"}, {400, true, {}}},
        {"three in the array",
         {"POST", "/complete", {origin}, "[\"" + kTicket + "\",\"" + kToken + "\",\"x\"]"},
         {400, true, {}}},
        {"token 50", {"POST", "/complete", {origin}, body(kTicket, kToken)}, {200, true, kToken}},
        {"token 19999",
         {"POST", "/complete", {origin}, body(kTicket, std::string(19'999, 't'))},
         {200, true, std::string(19'999, 't')}},
        {"extra member",
         {"POST",
          "/complete",
          {origin},
          R"({"x":{"a":[1]},"idToken":")" + kToken + R"(","ticket":")" + kTicket + "\"} "},
         {200, true, kToken}},
        {"array form",
         {"POST", "/complete", {origin}, "[\"" + kTicket + "\",\"" + kToken + "\"]"},
         {200, true, kToken}},
    };
    // The row's `what` is printed on failure so that the failing case can be named.
    for (const Case& c : cases) EXPECT_EQ(judge_bridge_request(c.request, kTicket, kOrigin), c.reply) << c.what;
}

TEST(BridgeRequest, JudgesALongBodyByItsFirst30000Bytes) {
    const std::string origin(kOrigin);
    const std::string whole = body(kTicket, kToken);
    // The padding is whitespace that starts past the JSON, so the cut-off keeps the whole object
    // followed only by spaces, and the body is accepted.
    const std::string padded = whole + std::string(kMaxBridgeBody, ' ');
    EXPECT_EQ(judge_bridge_request({"POST", "/complete", {origin}, padded}, kTicket, kOrigin).status, 200);
    // Here the token runs past the cut-off, so the judged bytes end inside a string, the body is
    // not JSON, and the request gets a 400.
    const std::string cut = R"({"ticket":")" + kTicket + R"(","idToken":")" + std::string(kMaxBridgeBody, 't') + "\"}";
    EXPECT_EQ(judge_bridge_request({"POST", "/complete", {origin}, cut}, kTicket, kOrigin).status, 400);
}

TEST(BridgeRequest, TicketsMatchOnlyWhenEqual) {
    EXPECT_TRUE(tickets_match("abc", "abc"));
    EXPECT_FALSE(tickets_match("abd", "abc"));
    EXPECT_FALSE(tickets_match("ab", "abc"));
    EXPECT_FALSE(tickets_match("abcd", "abc"));
    // Two empty texts match: the loop runs zero times and the difference stays 0.
    EXPECT_TRUE(tickets_match("", ""));
}

}  // namespace
}  // namespace ruvo
