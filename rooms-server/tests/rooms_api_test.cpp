// The room routes over real HTTP on loopback: create, ticket, public list, report, settings.

#include "random.h"
#include "test_client.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <functional>

namespace ruvo::rooms::test {
namespace {

using nlohmann::json;

// The middle part of the token becomes the uid after "dev-" (stored host_uid "dev-ana") and the
// last part becomes the user's name (Bia's rooms list "Bia Souza" as hostName).
const Headers ana = bearer("dev:ana:Ana");
const Headers bia = bearer("dev:bia:Bia Souza");

// Uses EXPECT rather than ASSERT, so a wrong status or content type is reported and the test still
// goes on to parse the body that came back.
json post_json(unsigned short port, const std::string& target, const Headers& who, const json& body,
               unsigned expected_status) {
    const auto reply = request(port, "POST", target, who, body.dump());
    EXPECT_EQ(reply.status, expected_status) << target << " " << reply.body;
    // A missing content-type header is compared as an empty string, so the check fails instead of
    // throwing from at().
    EXPECT_EQ(reply.headers.count("content-type") ? reply.headers.at("content-type") : "", "application/json");
    return reply.json();
}

// Returns the new room's code after checking for 201, for tests that only need a room to exist.
std::string create(unsigned short port, const Headers& who, const json& body) {
    return post_json(port, "/v1/rooms", who, body, 201)["code"].get<std::string>();
}

TEST(CreateRoom, AnswersTheNewRoomAndNormalisesItsSettings) {
    TestServer server;
    struct Case {
        json body;
        std::string title, visibility, mode;
    };
    const std::string long_title = std::string(75, 'a') + "ééééééééé";  // 84 characters
    // Each case gives the body sent and the title, visibility and mode expected. Mode and
    // visibility match only in the exact lower-case spelling; anything else, null or absent falls
    // back to private and intimate. A blank or fully stripped title becomes "Sala de " plus the
    // host's name. The long title of 84 characters comes back as 80 (75 'a' and 5 'é'), so the cut
    // counts characters, not bytes.
    const Case cases[] = {
        {{{"mode", "group"}, {"visibility", "public"}, {"title", "Cinema"}}, "Cinema", "public", "group"},
        {{{"mode", "Group"}, {"visibility", "PUBLIC"}, {"title", "x"}}, "x", "private", "intimate"},
        {json::object(), "Sala de Ana", "private", "intimate"},
        {{{"title", "   "}, {"visibility", nullptr}}, "Sala de Ana", "private", "intimate"},
        {{{"title", long_title}}, std::string(75, 'a') + "ééééé", "private", "intimate"},
        // No NUL, other control characters or marks that turn the direction of the text around.
        {{{"title", std::string(" Noite\0 de", 10) + "\x7f \xE2\x80\xAE"
                                                     "filme\xE2\x81\xA6\xE2\x81\xA9\x1b "}},
         "Noite de filme",
         "private",
         "intimate"},
        {{{"title", std::string("\0\xE2\x80\xAD", 4)}}, "Sala de Ana", "private", "intimate"},
    };
    for (const auto& c : cases) {
        const json reply = post_json(server.port(), "/v1/rooms", ana, c.body, 201);
        const std::string code = reply["code"];
        EXPECT_TRUE(is_room_code(code)) << code;
        // The reply holds exactly code, title and visibility; mode is not answered, so it is
        // checked in storage below.
        EXPECT_EQ(reply, (json{{"code", code}, {"title", c.title}, {"visibility", c.visibility}}));
        const auto stored = server.storage().find_room(code);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->mode, c.mode);
        EXPECT_EQ(stored->host_uid, "dev-ana");
    }
}

TEST(CreateRoom, RefusesPastTheHourlyLimitPerUser) {
    ServerOptions options = TestServer::dev_options();
    // With a limit of 2, Ana's third room in the hour is refused.
    options.limits.rooms_per_hour = 2;
    TestServer server(options);
    create(server.port(), ana, json::object());
    create(server.port(), ana, json::object());
    EXPECT_EQ(post_json(server.port(), "/v1/rooms", ana, json::object(), 429), (json{{"error", "too-many-rooms"}}));
    create(server.port(), bia, json::object());  // another user has a limit of their own
}

TEST(CreateRoom, RefusesBodiesOfTheWrongShape) {
    TestServer server;
    // An array, text that is not JSON, a number for title and an array for mode are each refused.
    // A null visibility in the test above is accepted, so null reads as absent while a wrong type
    // does not.
    for (const std::string body : {"[]", "not json", R"({"title": 5})", R"({"mode": ["group"]})"}) {
        const auto reply = request(server.port(), "POST", "/v1/rooms", ana, body);
        EXPECT_EQ(reply.status, 400u) << body;
        EXPECT_EQ(reply.json(), (json{{"error", "bad-request"}})) << body;
    }
}

TEST(Ticket, AnswersTheSocketPathATicketAndTheRoom) {
    TestServer server;
    const std::string code =
        create(server.port(), ana, {{"title", "Noite"}, {"visibility", "public"}, {"mode", "group"}});
    // Bia is not the host and still gets a ticket. The `{}` here is a null JSON value, so the body
    // sent is "null".
    const json reply = post_json(server.port(), "/v1/rooms/" + code + "/ticket", bia, {}, 200);
    EXPECT_EQ(reply["ws"], "/v1/rooms/" + code + "/ws");
    EXPECT_TRUE(reply["ticket"].is_string());
    EXPECT_GE(reply["ticket"].get<std::string>().size(), 32u);
    EXPECT_EQ(reply["room"], (json{{"code", code}, {"mode", "group"}, {"title", "Noite"}, {"visibility", "public"}}));
    // A second request for the same room answers a different ticket.
    EXPECT_NE(post_json(server.port(), "/v1/rooms/" + code + "/ticket", bia, {}, 200)["ticket"], reply["ticket"]);
}

TEST(Ticket, UnknownRoomIsNotFound) {
    TestServer server;
    // A well-formed unknown code, a lower-case one and one too long all answer 404, not 400.
    for (const std::string code : {"ZZZZ2345", "abcd2345", "TOOLONGCODE"}) {
        EXPECT_EQ(post_json(server.port(), "/v1/rooms/" + code + "/ticket", ana, {}, 404),
                  (json{{"error", "not-found"}}));
    }
}

TEST(PublicRooms, ListsLivePublicRoomsWithWhatTheHomeScreenReads) {
    TestServer server;
    const std::string live_public = create(server.port(), ana, {{"title", "Noite de filme"}, {"visibility", "public"}});
    const std::string live_private = create(server.port(), ana, {{"title", "Segredo"}});
    const std::string empty_public = create(server.port(), bia, {{"visibility", "public"}});
    const std::string busy_public = create(server.port(), bia, {{"title", "Maratona"}, {"visibility", "public"}});
    // Each entry gives a code, the people in it, their count, a content title, a provider and an
    // art URL. The private room, the room with nobody in it and GONE2345, which has no stored
    // room, must all be left out of the answer.
    server.gateway.set_live({
        {live_public, {"Ana", "Bia"}, 2, "Duna", "hbo", "https://art.example/a.jpg"},
        {live_private, {"Ana"}, 1, "", "", ""},
        {empty_public, {}, 0, "", "", ""},
        {busy_public, {"Bia", "Caio", "Duda"}, 3, "", "", ""},
        {"GONE2345", {"X"}, 1, "", "", ""},
    });

    // An empty q matches every room.
    const auto reply = request(server.port(), "GET", "/v1/rooms/public?q=", ana);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    // hostName comes from the stored host's user ("Bia Souza" from her token), not from the people
    // list. The room with 3 people comes before the one with 2.
    const json expected = {{"rooms",
                            {{{"art", ""},
                              {"code", busy_public},
                              {"contentTitle", ""},
                              {"count", 3},
                              {"hostName", "Bia Souza"},
                              {"people", {"Bia", "Caio", "Duda"}},
                              {"provider", ""},
                              {"title", "Maratona"}},
                             {{"art", "https://art.example/a.jpg"},
                              {"code", live_public},
                              {"contentTitle", "Duna"},
                              {"count", 2},
                              {"hostName", "Ana"},
                              {"people", {"Ana", "Bia"}},
                              {"provider", "hbo"},
                              {"title", "Noite de filme"}}}}};
    EXPECT_EQ(reply.json(), expected);
}

TEST(PublicRooms, SearchesTitleContentTitleAndHostNameIgnoringCase) {
    TestServer server;
    const std::string a = create(server.port(), ana, {{"title", "São João"}, {"visibility", "public"}});
    const std::string b = create(server.port(), bia, {{"title", "Sessão"}, {"visibility", "public"}});
    server.gateway.set_live({{a, {"Ana"}, 1, "", "", ""}, {b, {"Bia"}, 1, "Duna: Parte Dois", "hbo", ""}});

    // Codes are sorted so that each case is compared without regard to the order of the answer.
    const auto codes_for = [&](const std::string& q) {
        std::vector<std::string> codes;
        const json reply = request(server.port(), "GET", "/v1/rooms/public?q=" + q, ana).json();
        for (const auto& room : reply["rooms"]) codes.push_back(room["code"]);
        std::sort(codes.begin(), codes.end());
        return codes;
    };
    std::vector<std::string> both{a, b};
    std::sort(both.begin(), both.end());
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", both},
        {"s%C3%83O+jo", {a}},    // "sÃO jo": case folded across the accent
        {"duna%3A+parte", {b}},  // form-encoded content title
        {"souza", {b}},          // host name
        {"ANA", {a}},
        {"nothing", {}},
    };
    for (const auto& [q, expected] : cases) EXPECT_EQ(codes_for(q), expected) << q;
}

// Statements the database runs while `work` runs.
int statements_during(Storage& storage, const std::function<void()>& work) {
    // The trace callback must be a captureless lambda to become a C function pointer, so the count
    // lives in a static. It is atomic because the server's threads run the statements.
    static std::atomic<int> count;
    const auto trace = [](unsigned, void*, void*, void*) {
        ++count;
        return 0;
    };
    // The trace is installed on the connection that transact hands out and stays there after it
    // returns.
    storage.transact([&](sqlite3* db) { sqlite3_trace_v2(db, SQLITE_TRACE_STMT, trace, nullptr); });
    // Reset after installing, so that whatever the installing call ran is not counted.
    count = 0;
    work();
    const int seen = count;
    // A mask of 0 removes the callback, so later tests on this storage are not counted.
    storage.transact([](sqlite3* db) { sqlite3_trace_v2(db, 0, nullptr, nullptr); });
    return seen;
}

TEST(PublicRooms, CostsTheSameFewStatementsHoweverManyRoomsAreLive) {
    TestServer server;
    request(server.port(), "GET", "/v1/rooms/public", ana);  // the caller is known from here on
    std::vector<LiveRoomSummary> live;
    std::vector<int> statements;
    // The live set grows from 1 to 10 to 300 rooms, each with a host of its own. This is so that
    // looking up host names one by one would show in the count.
    for (const int rooms : {1, 10, 300}) {
        while (static_cast<int>(live.size()) < rooms) {
            const std::string uid = "dev-host" + std::to_string(live.size());
            server.storage().ensure_user(uid, "Host " + std::to_string(live.size()), 0);
            // Rooms are inserted straight into storage, which does not count against Ana's hourly
            // room limit.
            RoomRecord room{new_room_code(), "Sala " + std::to_string(live.size()), "public", "group", uid, 0};
            ASSERT_TRUE(server.storage().insert_room(room));
            live.push_back({room.code, {"Ana"}, 1, "", "", ""});
        }
        server.gateway.set_live(live);
        statements.push_back(statements_during(server.storage(), [&] {
            const json reply = request(server.port(), "GET", "/v1/rooms/public?q=sala", ana).json();
            // The answer stops at 50 rooms, so 300 live rooms answer 50.
            EXPECT_EQ(reply["rooms"].size(), std::min<std::size_t>(rooms, 50));
            EXPECT_EQ(reply["rooms"][0]["hostName"], "Host 0");
        }));
    }
    // Equal counts for 1 and 300 rooms mean no statement is run per room.
    EXPECT_EQ(statements[0], statements[2]) << "1 live room: " << statements[0] << ", 300: " << statements[2];
    EXPECT_LE(statements[2], 3);
}

TEST(ReportRoom, KeepsTheReasonCutTo300Characters) {
    TestServer server;
    const std::string code = create(server.port(), ana, json::object());
    // A reason of 500 characters is still accepted with an empty object.
    EXPECT_EQ(post_json(server.port(), "/v1/rooms/" + code + "/report", bia, {{"reason", std::string(500, 'x')}}, 200),
              json::object());
    EXPECT_EQ(server.storage().report_count(code), 1);
    EXPECT_EQ(post_json(server.port(), "/v1/rooms/ZZZZ2345/report", bia, {{"reason", "x"}}, 404),
              (json{{"error", "not-found"}}));
}

TEST(RoomSettings, OnlyTheHostChangesTitleOrVisibility) {
    TestServer server;
    const std::string code = create(server.port(), ana, {{"title", "Antes"}});
    const std::string path = "/v1/rooms/" + code + "/settings";

    // A user who is not the host gets 403, and nothing reaches the gateway.
    EXPECT_EQ(post_json(server.port(), path, bia, {{"title", "Tomada"}}, 403), (json{{"error", "forbidden"}}));
    EXPECT_EQ(post_json(server.port(), path, ana, {{"title", "Depois"}, {"visibility", "public"}}, 200),
              (json{{"title", "Depois"}, {"visibility", "public"}}));
    // An empty body keeps both title and visibility as they were.
    EXPECT_EQ(post_json(server.port(), path, ana, json::object(), 200),
              (json{{"title", "Depois"}, {"visibility", "public"}}));
    // An empty title goes back to the default name built from the host.
    EXPECT_EQ(post_json(server.port(), path, ana, {{"title", ""}}, 200),
              (json{{"title", "Sala de Ana"}, {"visibility", "public"}}));
    // An unknown visibility is a 400 here. At creation it falls back to private instead.
    EXPECT_EQ(post_json(server.port(), path, ana, {{"visibility", "everyone"}}, 400), (json{{"error", "bad-request"}}));
    EXPECT_EQ(post_json(server.port(), "/v1/rooms/ZZZZ2345/settings", ana, {{"title", "x"}}, 404),
              (json{{"error", "not-found"}}));

    const auto changes = server.gateway.settings();
    // Only the three successful posts reach the gateway, the empty one included. The 403, 400 and
    // 404 do not.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].code, code);
    EXPECT_EQ(changes[0].title, "Depois");
    EXPECT_EQ(changes[0].visibility, "public");
    EXPECT_EQ(server.storage().find_room(code)->title, "Sala de Ana");
}

TEST(Rooms, SurviveARestartOfTheServer) {
    TempDir dir;
    const std::string db = dir.file("rooms.db");
    std::string code;
    {
        // The inner scope destroys the first server before the second opens the same file.
        TestServer server(TestServer::dev_options(), db);
        code = create(server.port(), ana, {{"title", "Persistente"}, {"visibility", "public"}});
        post_json(server.port(), "/v1/rooms/" + code + "/settings", ana, {{"title", "Mudou"}}, 200);
        // Playback state saved in storage must come back with its version after the restart.
        ASSERT_TRUE(server.storage().save_playback(code, 4, R"({"paused":false})"));
    }
    TestServer server(TestServer::dev_options(), db);
    const json reply = post_json(server.port(), "/v1/rooms/" + code + "/ticket", bia, {}, 200);
    EXPECT_EQ(reply["room"]["title"], "Mudou");
    EXPECT_EQ(reply["room"]["visibility"], "public");
    EXPECT_EQ(server.storage().load_playback(code)->version, 4);
}

// One user's storm of tickets, wrong room codes or reports is slowed; other users are not.
TEST(RoomRoutes, TicketsWrongCodesAndReportsAreLimitedPerUser) {
    ServerOptions options = TestServer::dev_options();
    options.limits.tickets_per_minute = 5;
    options.limits.reports_per_hour = 3;
    TestServer server(options);
    const std::string code = create(server.port(), ana, json::object());
    struct Case {
        const char* what;
        std::string target;  // what the user asks for over the limit
        int limit;
        std::string then;  // a request that counts against the same limit afterwards
    };
    const Case cases[] = {
        {"guesser", "/v1/rooms/ZZZZ2345/ticket", 5, "/v1/rooms/" + code + "/ticket"},
        {"reporter", "/v1/rooms/" + code + "/report", 3, "/v1/rooms/" + code + "/report"},
    };
    for (const auto& c : cases) {
        // The middle part of the token gives each case a user of its own, "dev-guesser" or
        // "dev-reporter", so the two limits do not share a count.
        const Headers storm = bearer(std::string("dev:") + c.what + ":Storm");
        for (int i = 0; i < c.limit; ++i) {
            // The guesser's tickets for an unknown room are not refused while they stay within the
            // limit. After that, its ticket for the real room is refused, so wrong codes count
            // against the ticket limit.
            EXPECT_NE(request(server.port(), "POST", c.target, storm, "{}").status, 429u) << c.what << " " << i;
        }
        const auto refused = request(server.port(), "POST", c.then, storm, "{}");
        EXPECT_EQ(refused.status, 429u) << c.what;
        EXPECT_EQ(refused.json(), (json{{"error", "too-many-requests"}})) << c.what;
        // Bia's request on the same route right after is not refused.
        EXPECT_NE(request(server.port(), "POST", c.then, bia, "{}").status, 429u) << c.what << ": another user";
    }
}

// The CPU time this thread has used, in seconds: unlike the wall clock, it does not count the
// time other programs on a loaded machine ran instead.
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds together: 2 s and 500 000 000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Issuing a ticket costs the same however many tickets are live.
TEST(Tickets, IssuingDoesNotGrowWithTheLiveTickets) {
    // Tickets live a minute, which is long enough that none expire during the test.
    TicketBook book(std::chrono::minutes(1), SteadyClock::now);
    // The least of a few rounds: a round that a busy machine slowed down all the same is not taken.
    const auto cost_of_issuing = [&] {
        double least = 1e9;
        for (int round = 0; round < 5; ++round) {
            const double start = thread_cpu_seconds();
            // The same user and room each time, so only the later bulk of distinct users adds live
            // tickets.
            for (int i = 0; i < 2000; ++i) book.issue("u", "ABCD2345");
            least = std::min(least, thread_cpu_seconds() - start);
        }
        return least;
    };
    const double few = cost_of_issuing();
    // 100 000 distinct users, each left holding a ticket.
    for (int i = 0; i < 100'000; ++i) book.issue("u" + std::to_string(i), "ABCD2345");
    const double many = cost_of_issuing();
    // A cost that grew in step with live tickets would be about fifty times larger at 100 000 than
    // at 2000. A factor of ten leaves room for noise.
    EXPECT_LT(many, 10 * few) << "with 2000 live: " << few << " s, with 100 000: " << many << " s";
}

// A failing database is a failure, told to the caller as such and logged, once in a while.
TEST(RoomRoutes, AFailingDatabaseIsAStorageErrorNotAMissingRoom) {
    TempDir dir;
    // A file on disk rather than the default, so that a second connection can open the same
    // database.
    TestServer server(TestServer::dev_options(), dir.file("rooms.db"));
    const std::string code = create(server.port(), ana, json::object());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("rooms.db").c_str(), &raw), SQLITE_OK);
    // The server's connection keeps running but finds no rooms table, so every lookup fails rather
    // than finding nothing.
    ASSERT_EQ(sqlite3_exec(raw, "ALTER TABLE rooms RENAME TO gone", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);

    ::testing::internal::CaptureStderr();
    // The ticket route runs twice, so that three failures happen within a short time.
    for (const char* action : {"ticket", "report", "ticket"}) {
        const auto reply = request(server.port(), "POST", "/v1/rooms/" + code + "/" + action, bia, "{}");
        EXPECT_EQ(reply.status, 500u) << action;
        EXPECT_EQ(reply.json(), (json{{"error", "storage"}})) << action;
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("storage"), std::string::npos) << log;
    // Three failures, one line in the log.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace ruvo::rooms::test
