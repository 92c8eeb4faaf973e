/*
 * Table-driven tests of the room commands against the fixture's loopback rooms server. Each case
 * gives the arguments, the server's canned answer, the request the server must receive and the
 * exact reply. Further tests check that bad arguments and a signed-out user send nothing, and that
 * one hanging request doesn't hold up the others. They also check that huge, truncated and cut-off
 * answers still get a reply, that a redirect to another server drops the Authorization header, and
 * how socket_base turns an http address into a socket one.
 */
#include <gtest/gtest.h>

#include "core/commands/ticket.h"
#include "core/testing/rooms_fixture.h"

namespace ruvo {
namespace {

using testing::LoopbackHttpServer;
using testing::RoomsCommands;

// Joins times copies of text; zero or fewer times gives an empty string.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// One command call: args is the JSON payload, and status and server_body are the answer the server
// is given for it.
struct RoomCase {
    std::string command;
    std::string args;
    int status;
    std::string server_body;
    std::string target;  // what the server receives; empty when nothing may be sent
    std::string sent;    // the request body received
    std::string reply;   // "@" stands for the rooms server's socket address
};

TEST_F(RoomsCommands, EachRoomCommandSendsItsRequestAndAnswersByItsRule) {
    // "çã" is two characters but four UTF-8 bytes, so title90 has 90 characters and title80 the 80
    // it must be cut to; the cut counts characters, not bytes.
    const std::string title90 = repeat("çã", 45);
    const std::string title80 = repeat("çã", 40);
    const RoomCase cases[] = {
        // create_room: mode, visibility and title normalised; only 201 accepted.
        {"create_room", R"({"mode":"group","visibility":"public","title":"Sessão"})", 201,
         R"({"code":"K7MP2XQ9","title":"Sessão","visibility":"public","host":"7"})", "/v1/rooms",
         R"({"mode":"group","title":"Sessão","visibility":"public"})",
         R"({"code":"K7MP2XQ9","ok":true,"title":"Sessão","visibility":"public"})"},
        {"create_room", R"({"mode":"Group","visibility":"PUBLIC"})", 201, "", "/v1/rooms",
         R"({"mode":"intimate","title":"","visibility":"private"})",
         R"({"code":null,"ok":true,"title":null,"visibility":null})"},
        {"create_room", R"({"mode":"x","visibility":null,"title":")" + title90 + R"("})", 201, R"({"code":[1]})",
         "/v1/rooms", R"({"mode":"intimate","title":")" + title80 + R"(","visibility":"private"})",
         R"({"code":[1],"ok":true,"title":null,"visibility":null})"},
        {"create_room", R"({"mode":"group"})", 200, R"({"error":"too-many-rooms"})", "/v1/rooms",
         R"({"mode":"group","title":"","visibility":"private"})", R"({"error":"too-many-rooms","ok":false})"},
        {"create_room", R"({"mode":"group"})", 200, R"({"error":5})", "/v1/rooms",
         R"({"mode":"group","title":"","visibility":"private"})", R"({"error":"http","ok":false})"},
        {"create_room", R"({"mode":"group"})", 500, "<html>oops", "/v1/rooms",
         R"({"mode":"group","title":"","visibility":"private"})", R"({"error":"http","ok":false})"},

        // ticket: capital letters and digits only; the socket address from the reply.
        {"ticket", R"({"code":"K7MP2XQ9"})", 200,
         R"({"ws":"/v1/rooms/K7MP2XQ9/ws","ticket":"a b+c/é","room":{"title":"T"}})", "/v1/rooms/K7MP2XQ9/ticket", "{}",
         R"({"ok":true,"room":{"title":"T"},"url":"@/v1/rooms/K7MP2XQ9/ws?ticket=a+b%2Bc%2F%C3%A9"})"},
        {"ticket", R"({"code":"K7MP2XQ9"})", 200, "{}", "/v1/rooms/K7MP2XQ9/ticket", "{}",
         R"({"ok":true,"room":null,"url":"@?ticket="})"},
        {"ticket", R"({"code":"K7MP2XQ9"})", 200, R"({"ws":5,"ticket":null})", "/v1/rooms/K7MP2XQ9/ticket", "{}",
         R"({"ok":true,"room":null,"url":"@?ticket="})"},
        {"ticket", R"({"code":"K7MP2XQ9"})", 404, R"({"error":"not-found"})", "/v1/rooms/K7MP2XQ9/ticket", "{}",
         R"({"error":"not-found","ok":false})"},
        {"ticket", R"({"code":"K7MP2XQ9"})", 201, R"({"ws":"/x","ticket":"t"})", "/v1/rooms/K7MP2XQ9/ticket", "{}",
         R"({"error":"http","ok":false})"},
        {"ticket", R"({"code":"k7mp2xq9"})", 200, "{}", "", "", R"({"error":"code","ok":false})"},
        {"ticket", R"({"code":"K7MP2XQ"})", 200, "{}", "", "", R"({"error":"code","ok":false})"},
        {"ticket", R"({"code":"K7MP2XQÉ"})", 200, "{}", "", "", R"({"error":"code","ok":false})"},
        {"ticket", R"({"code":"../../x1"})", 200, "{}", "", "", R"({"error":"code","ok":false})"},

        // public_rooms: a GET whose query pair is always present; status outside 2xx as "http-".
        {"public_rooms", "{}", 200, R"({"rooms":[{"code":"K7MP2XQ9","count":2}]})", "/v1/rooms/public?q=", "",
         R"({"ok":true,"rooms":[{"code":"K7MP2XQ9","count":2}]})"},
        {"public_rooms", R"({"q":"a & b/é"})", 200, R"({"rooms":[]})", "/v1/rooms/public?q=a+%26+b%2F%C3%A9", "",
         R"({"ok":true,"rooms":[]})"},
        {"public_rooms", R"({"q":")" + title90 + R"("})", 200, "{}", "/v1/rooms/public?q=" + repeat("%C3%A7%C3%A3", 40),
         "", R"({"ok":true,"rooms":null})"},
        {"public_rooms", R"({"q":null})", 200, "not json", "/v1/rooms/public?q=", "", R"({"ok":true,"rooms":[]})"},
        {"public_rooms", "{}", 204, "", "/v1/rooms/public?q=", "", R"({"ok":true,"rooms":[]})"},
        {"public_rooms", "{}", 200, "[1]", "/v1/rooms/public?q=", "", R"({"ok":true,"rooms":null})"},
        {"public_rooms", "{}", 404, R"({"error":"not-found"})", "/v1/rooms/public?q=", "",
         R"({"error":"http-404","ok":false})"},

        // report_room: letters of either case, unchanged; the reason cut to 300 characters.
        {"report_room", R"({"code":"k7mp2xq9","reason":")" + repeat("é", 500) + R"("})", 200, "{}",
         "/v1/rooms/k7mp2xq9/report", R"({"reason":")" + repeat("é", 300) + R"("})", R"({"ok":true})"},
        {"report_room", R"({"code":"K7MP2XQ9","reason":""})", 429, R"({"error":"slow-down"})",
         "/v1/rooms/K7MP2XQ9/report", R"({"reason":""})", R"({"error":"slow-down","ok":false})"},
        {"report_room", R"({"code":"K7MP-XQ9","reason":"x"})", 200, "{}", "", "", R"({"error":"code","ok":false})"},
        {"report_room", R"({"code":"K7MP2XQÉ","reason":"x"})", 200, "{}", "", "", R"({"error":"code","ok":false})"},

        // room_settings: only what was given is sent; a visibility other than the two dropped.
        {"room_settings", R"({"code":"k7MP2xq9","title":null,"visibility":"Public"})", 200,
         R"({"title":"T","visibility":"private","code":"k7MP2xq9"})", "/v1/rooms/k7MP2xq9/settings", "{}",
         R"({"ok":true,"title":"T","visibility":"private"})"},
        {"room_settings", R"({"code":"K7MP2XQ9","title":""})", 200, "", "/v1/rooms/K7MP2XQ9/settings",
         R"({"title":""})", R"({"ok":true,"title":null,"visibility":null})"},
        {"room_settings", R"({"code":"K7MP2XQ9","title":")" + title90 + R"(","visibility":"public"})", 200,
         R"({"title":"x","visibility":"public"})", "/v1/rooms/K7MP2XQ9/settings",
         R"({"title":")" + title80 + R"(","visibility":"public"})", R"({"ok":true,"title":"x","visibility":"public"})"},
        {"room_settings", R"({"code":"K7MP2XQ9","visibility":"private"})", 403, R"({"error":"not-host"})",
         "/v1/rooms/K7MP2XQ9/settings", R"({"visibility":"private"})", R"({"error":"not-host","ok":false})"},
        {"room_settings", R"({"code":"K7MP2XQ","title":"x"})", 200, "{}", "", "", R"({"error":"code","ok":false})"},
    };
    const std::string socket = "ws://127.0.0.1:" + std::to_string(rooms.port());
    for (const RoomCase& c : cases) {
        // Only the first 60 bytes of the arguments go into the label, so failure messages stay
        // short even for the long titles.
        const std::string what = c.command + " " + c.args.substr(0, 60) + " -> " + std::to_string(c.status);
        rooms_answer(c.status, c.server_body);
        // The count taken before the call lets a refused case prove that it sent nothing.
        const std::size_t before = requests().size();
        std::string expected = c.reply;
        // Only the first '@' is replaced; every reply in the table holds at most one.
        if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, socket);
        EXPECT_EQ(reply(c.command, c.args), expected) << what;

        const auto sent = requests();
        // An empty target marks a case the command refuses on its own checks, before any request.
        if (c.target.empty()) {
            EXPECT_EQ(sent.size(), before) << what << ": a refused code sends nothing";
            continue;
        }
        ASSERT_EQ(sent.size(), before + 1) << what;
        const auto& request = sent.back();
        // public_rooms is the one GET, so it alone carries no content type and an empty body.
        const bool get = c.command == "public_rooms";
        EXPECT_EQ(request.method, get ? "GET" : "POST") << what;
        EXPECT_EQ(request.target, c.target) << what;
        EXPECT_EQ(request.authorization, "Bearer dev:7:Ana") << what;
        EXPECT_EQ(request.content_type, get ? "" : "application/json") << what;
        EXPECT_EQ(request.body, c.sent) << what;
    }
}

TEST_F(RoomsCommands, ArgumentsOfTheWrongKindAreRefusedBeforeAnythingIsSent) {
    // Each call is missing a required argument or gives one of the wrong JSON type, such as a
    // numeric title, a boolean visibility, a null code or an array q.
    const std::pair<std::string, std::string> calls[] = {
        {"create_room", "{}"},
        {"create_room", R"({"mode":"group","title":5})"},
        {"create_room", R"({"mode":"group","visibility":true})"},
        {"ticket", R"({"code":null})"},
        {"public_rooms", R"({"q":["a"]})"},
        {"report_room", R"({"code":"K7MP2XQ9"})"},
        {"room_settings", R"({"code":"K7MP2XQ9","title":1})"},
    };
    for (const auto& [command, args] : calls) {
        EXPECT_TRUE(call(command, args).result.refused) << command << " " << args;
    }
    // Not one of the refused calls reached the server.
    EXPECT_TRUE(requests().empty());
}

TEST_F(RoomsCommands, SignedOutEveryCommandSendsNothingAfterItsOwnChecks) {
    // With no dev user the commands count as signed out.
    state->dev_user.reset();
    const std::pair<std::string, std::string> calls[] = {
        {"create_room", R"({"mode":"group"})"},
        {"ticket", R"({"code":"K7MP2XQ9"})"},
        {"public_rooms", "{}"},
        {"report_room", R"({"code":"K7MP2XQ9","reason":"x"})"},
        {"room_settings", R"({"code":"K7MP2XQ9"})"},
    };
    for (const auto& [command, args] : calls) {
        EXPECT_EQ(reply(command, args), R"({"error":"signed-out","ok":false})") << command;
    }
    // The code check comes before the sign-in check, so a lowercase ticket code still answers
    // "code", not "signed-out".
    EXPECT_EQ(reply("ticket", R"({"code":"k7mp2xq9"})"), R"({"error":"code","ok":false})");
    EXPECT_TRUE(requests().empty());
}

TEST_F(RoomsCommands, AServerThatNeverAnswersEndsInATimeOutWhileOthersAreAnswered) {
    // A 1.5 s client time-out makes the hanging ticket fail within the test's run.
    state->rooms_http = HttpClient::create(std::chrono::milliseconds(1500)).value();
    hang_target = "/v1/rooms/K7MP2XQ9/ticket";
    const std::size_t first = answers.size();
    // start only begins the command, unlike reply, so the ticket is still waiting while
    // public_rooms runs.
    start("ticket", R"({"code":"K7MP2XQ9"})");
    // The public list is answered while the ticket hangs, so the two requests don't wait on each
    // other.
    EXPECT_EQ(reply("public_rooms"), R"({"ok":true,"rooms":null})");
    EXPECT_EQ(answers.size(), first + 1) << "the public list came back while the ticket still waited";
    // run_ui_until runs the UI side until the ticket's answer arrives; an ASSERT stops the test if
    // that never happens.
    ASSERT_TRUE(shell.run_ui_until([&] { return answers.size() == first + 2; }));
    const std::string text = nlohmann::json::parse(answers[first + 1].result.text).at("error");
    // The error text must begin with the failing request's address and mention the time-out.
    EXPECT_EQ(text.find("error sending request for url (" + rooms.url("/v1/rooms/K7MP2XQ9/ticket") + ")"), 0u) << text;
    EXPECT_NE(text.find("timed out"), std::string::npos) << text;
}

TEST_F(RoomsCommands, HugeAndTruncatedRepliesAreAnsweredOnce) {
    // 8 << 20 is 8,388,608 'A's in a JSON string that is never closed; the body is no JSON, so
    // create_room answers nulls.
    rooms_answer(201, R"({"code":")" + std::string(8 << 20, 'A') + "\"");  // 8 MiB, never closed
    EXPECT_EQ(reply("create_room", R"({"mode":"group"})"), R"({"code":null,"ok":true,"title":null,"visibility":null})");

    // The head promises 1000 bytes but only 10 come; the partial list is no JSON, so public_rooms
    // answers an empty list.
    rooms_answer_raw("HTTP/1.1 200 X\r\nContent-Length: 1000\r\n\r\n{\"rooms\":[");
    EXPECT_EQ(reply("public_rooms"), R"({"ok":true,"rooms":[]})");
}

// A reply whose body is cut off after its status: the status decides, and the body counts as
// {} even where the part that came is whole JSON of its own.
TEST_F(RoomsCommands, ABodyCutOffAfterTheStatusIsJudgedByTheStatus) {
    const std::string not_found = R"({"error":"not-found"})";
    struct Case {
        std::string command;
        std::string args;
        int status;
        std::string reply;
    };
    // For every command, a 2xx status answers as if the body were {}, so the not-found text never
    // surfaces; a failing status answers "http", or "http-" with the number for public_rooms and
    // the people GET.
    const Case cases[] = {
        {"create_room", R"({"mode":"group"})", 201, R"({"code":null,"ok":true,"title":null,"visibility":null})"},
        {"create_room", R"({"mode":"group"})", 409, R"({"error":"http","ok":false})"},
        {"ticket", R"({"code":"K7MP2XQ9"})", 200, R"({"ok":true,"room":null,"url":"ws://127.0.0.1:@?ticket="})"},
        {"ticket", R"({"code":"K7MP2XQ9"})", 404, R"({"error":"http","ok":false})"},
        {"public_rooms", "{}", 200, R"({"ok":true,"rooms":[]})"},
        {"public_rooms", "{}", 404, R"({"error":"http-404","ok":false})"},
        {"report_room", R"({"code":"K7MP2XQ9","reason":"x"})", 200, R"({"ok":true})"},
        {"report_room", R"({"code":"K7MP2XQ9","reason":"x"})", 404, R"({"error":"http","ok":false})"},
        {"room_settings", R"({"code":"K7MP2XQ9"})", 200, R"({"ok":true,"title":null,"visibility":null})"},
        {"room_settings", R"({"code":"K7MP2XQ9"})", 403, R"({"error":"http","ok":false})"},
        {"people", R"({"path":"/v1/me"})", 200, R"({"ok":true})"},
        {"people", R"({"path":"/v1/me"})", 401, R"({"error":"http-401","ok":false})"},
        {"people", R"({"path":"/v1/users","body":{}})", 200, R"({"ok":true})"},
        {"people", R"({"path":"/v1/users","body":{}})", 404, R"({"error":"http","ok":false})"},
    };
    for (const Case& c : cases) {
        rooms_answer_raw(LoopbackHttpServer::cut_response(c.status, not_found));
        std::string expected = c.reply;
        if (const auto at = expected.find('@'); at != std::string::npos) {
            expected.replace(at, 1, std::to_string(rooms.port()));
        }
        EXPECT_EQ(reply(c.command, c.args), expected) << c.command << " " << c.status;
    }
}

// A redirect elsewhere must not carry the user's credential with it.
TEST_F(RoomsCommands, TheCredentialNeverFollowsARedirectToAnotherServer) {
    LoopbackHttpServer elsewhere(
        [](const std::string&, const std::string&) { return LoopbackHttpServer::response(200, R"({"rooms":[]})"); });
    // The 302's Location points at the other loopback server, so following it reaches a second
    // server.
    rooms_answer_raw(LoopbackHttpServer::response(302, "", "Location: " + elsewhere.url("/v1/rooms/public") + "\r\n"));
    reply("public_rooms");
    ASSERT_EQ(elsewhere.heads().size(), 1u);
    // heads()[0] is the request head the other server received; it must hold no Authorization
    // line.
    EXPECT_EQ(elsewhere.heads()[0].find("Authorization"), std::string::npos) << elsewhere.heads()[0];
}

// Only the leading scheme changes, http to ws and https to wss; "http" elsewhere in the host or
// path stays as it is.
TEST(TicketSocketBase, OnlyTheFirstHttpBecomesWs) {
    EXPECT_EQ(socket_base("https://rooms.example"), "wss://rooms.example");
    EXPECT_EQ(socket_base("http://127.0.0.1:8787"), "ws://127.0.0.1:8787");
    EXPECT_EQ(socket_base("https://http.example/httpd"), "wss://http.example/httpd");
}

}  // namespace
}  // namespace ruvo
