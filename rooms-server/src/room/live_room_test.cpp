// Members in a room over real sockets against the whole server in this process.
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>

#include <future>
#include <thread>

#include "room/art_url.h"
#include "room/frame_codec.h"
#include "room/room_engine.h"
#include "room/test_support.h"
#include "room/ws_session.h"
#include "upgrade.h"

namespace ruvo::room::testing {
namespace {

using namespace std::chrono_literals;

const std::string kHost = TestServer::dev("ana", "Ana");
const std::string kGuest = TestServer::dev("bia", "Bia");
constexpr auto kHoldLimit = 400ms;
constexpr auto kStallGrace = 200ms;

json film(double duration = 5400) {
    return {{"provider", "hbo"},
            {"id", "https://play.max.com/video/watch/abc"},
            {"title", "Filme"},
            {"durationSec", duration}};
}

HubOptions quick_holds() {
    HubOptions o;
    o.timings.hold_limit_ms = static_cast<double>(kHoldLimit.count());
    o.timings.stall_hold_grace_ms = static_cast<double>(kStallGrace.count());
    return o;
}

// A member's socket that checks, on every sequenced frame it reads, that seq goes up by one.
struct Member {
    Member(TestServer& server, const std::string& who, const std::string& code, std::string client_id)
        : socket(server.port(), server.socket_target(who, code)), client_id(std::move(client_id)) {}

    json hello(std::uint64_t last_seq = 0) {
        json d = {{"protocol", 1}, {"clientId", client_id}, {"caps", {{"rate", true}}}};
        if (last_seq) d["lastSeq"] = last_seq;
        socket.send("hello", d);
        json w = expect("welcome");
        seq = w["d"]["seq"].get<std::uint64_t>();
        return w;
    }

    json expect(const std::string& type) {
        json f = socket.next();
        EXPECT_EQ(f.value("t", ""), type) << f.dump();
        if (f.value("t", "") != "welcome" && f.contains("d") && f["d"].contains("seq")) {
            EXPECT_EQ(f["d"]["seq"].get<std::uint64_t>(), seq + 1) << f.dump();
            seq = f["d"]["seq"].get<std::uint64_t>();
        }
        return f;
    }

    // Everything the room sent before this point has arrived: chat goes through the room in order.
    void settle() {
        socket.send("chat.send", {{"text", "marca"}, {"mediaTime", 0}});
        json f = expect("chat");
        EXPECT_EQ(f["d"]["text"], "marca") << "a frame arrived before the marker";
    }

    TestSocket socket;
    std::string client_id;
    std::uint64_t seq = 0;
};

struct LiveRoomTest : ::testing::Test {
    TempDir dir;
    std::unique_ptr<TestServer> server = std::make_unique<TestServer>(dir.path / "rooms.db", quick_holds());
};

TEST_F(LiveRoomTest, TwoMembersWatchTogether) {
    std::string code = server->create_room(kHost, "group");
    Member host(*server, kHost, code, "aaaaaaaaaaaa");
    json hw = host.hello();
    EXPECT_EQ(hw["d"]["you"], json({{"permissions", {"content"}}, {"role", "host"}}));
    EXPECT_EQ(hw["d"]["participants"].size(), 1u);
    EXPECT_TRUE(hw["d"]["playback"]["content"].is_null());

    auto guest_ptr = std::make_unique<Member>(*server, kGuest, code, "bbbbbbbbbbbb");
    Member& guest = *guest_ptr;
    json gw = guest.hello();
    EXPECT_EQ(gw["d"]["you"], json({{"permissions", json::array()}, {"role", "member"}}));
    ASSERT_EQ(gw["d"]["participants"].size(), 2u);
    EXPECT_EQ(gw["d"]["participants"][1], json({{"clientId", "bbbbbbbbbbbb"},
                                                {"uid", "dev-bia"},
                                                {"name", "Bia"},
                                                {"role", "member"},
                                                {"buffering", false}}));
    EXPECT_EQ(host.expect("presence")["d"]["participants"], gw["d"]["participants"]);

    // Pongs and anchors read one server clock.
    guest.socket.send("clock.ping", {{"c0", 123.5}});
    json pong = guest.socket.next_of("clock.pong");
    EXPECT_EQ(pong["d"]["c0"], 123.5);
    double s1 = pong["d"]["s1"], s2 = pong["d"]["s2"];
    EXPECT_LE(s1, s2);

    host.socket.send("intent.content", {{"content", film()}, {"baseVersion", 0}, {"at", 10}, {"play", true}});
    json hs = host.expect("state");
    json gs = guest.expect("state");
    EXPECT_EQ(hs["d"]["playback"], gs["d"]["playback"]);
    EXPECT_EQ(hs["d"]["cause"], json({{"by", "aaaaaaaaaaaa"}, {"kind", "intent.content"}}));
    EXPECT_EQ(hs["d"]["playback"]["content"], film());
    EXPECT_EQ(hs["d"]["playback"]["paused"], false);
    EXPECT_EQ(hs["d"]["playback"]["anchorMediaTime"], 10);
    double anchor_time = hs["d"]["playback"]["anchorServerTime"];
    EXPECT_GE(anchor_time, s2);
    std::uint64_t version = hs["d"]["playback"]["version"];
    EXPECT_GT(version, 0u);

    // A start is anchored a little ahead, for the members to start when it reaches them.
    guest.socket.send("clock.ping", {{"c0", 7}});
    EXPECT_GE(guest.socket.next_of("clock.pong")["d"]["s1"].get<double>() + kMaxLeadMs, anchor_time);

    // Only the host chooses in a group room: the guest alone hears the refusal.
    guest.socket.send("intent.content", {{"content", film(60)}, {"baseVersion", version}});
    EXPECT_EQ(guest.expect("denied")["d"], json({{"reason", "permission"}}));

    guest.socket.send("intent.pause", {{"atMediaTime", 11.5}, {"baseVersion", version}});
    for (Member* m : {&host, &guest}) {
        json s = m->expect("state");
        EXPECT_EQ(s["d"]["cause"], json({{"by", "bbbbbbbbbbbb"}, {"kind", "intent.pause"}}));
        EXPECT_EQ(s["d"]["playback"]["paused"], true);
        // Where the sender stood, and on by the members' delays (short on loopback): where
        // everyone stops once the state reaches them.
        EXPECT_GE(s["d"]["playback"]["anchorMediaTime"], 11.5);
        EXPECT_LT(s["d"]["playback"]["anchorMediaTime"], 11.6);
        EXPECT_EQ(s["d"]["playback"]["version"].get<std::uint64_t>(), version + 1);
    }

    guest.socket.send("chat.send", {{"text", "  pipoca?  "}, {"mediaTime", 11.5}});
    for (Member* m : {&host, &guest}) {
        json chat = m->expect("chat");
        EXPECT_EQ(chat["d"], json({{"seq", m->seq}, {"from", "bbbbbbbbbbbb"}, {"text", "pipoca?"}}));
    }

    auto live = server->hub().live_rooms();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].code, code);
    EXPECT_EQ(live[0].count, 2);
    EXPECT_EQ(live[0].people, (std::vector<std::string>{"Ana", "Bia"}));
    EXPECT_EQ(live[0].content_title, "Filme");
    EXPECT_EQ(live[0].provider, "hbo");

    guest.socket.send_text(R"({"v":1,"t":"chat.send","d":{"text":"tchau"}})");
    guest.expect("chat");
    host.expect("chat");
    guest_ptr.reset();  // the guest's socket closes
    json left = host.expect("presence");
    ASSERT_EQ(left["d"]["participants"].size(), 1u);
    EXPECT_EQ(left["d"]["participants"][0]["clientId"], "aaaaaaaaaaaa");
}

TEST_F(LiveRoomTest, AReconnectingMemberGetsTheWholeStateInItsWelcome) {
    std::string code = server->create_room(kHost, "intimate");
    Member host(*server, kHost, code, "aaaaaaaaaaaa");
    host.hello();
    {
        Member guest(*server, kGuest, code, "bbbbbbbbbbbb");
        guest.hello();
        host.expect("presence");
        guest.socket.send("intent.content", {{"content", film()}, {"baseVersion", 0}});  // anyone may choose
        guest.expect("state");
        host.expect("state");
    }
    host.expect("presence");
    host.socket.send("intent.seek", {{"toMediaTime", 300}, {"baseVersion", 1}});
    json seek = host.expect("state");

    Member again(*server, kGuest, code, "bbbbbbbbbbbb");
    json w = again.hello(4);
    EXPECT_EQ(w["d"]["playback"], seek["d"]["playback"]);
    EXPECT_EQ(w["d"]["you"]["permissions"], json({"content"}));
    EXPECT_EQ(host.expect("presence")["d"]["participants"].size(), 2u);
}

TEST_F(LiveRoomTest, AStallHoldsTheRoomUntilReadyOrItsTimeLimitOrItsMemberLeaves) {
    std::string code = server->create_room(kHost, "group");
    Member host(*server, kHost, code, "aaaaaaaaaaaa");
    host.hello();
    auto guest = std::make_unique<Member>(*server, kGuest, code, "bbbbbbbbbbbb");
    guest->hello();
    host.expect("presence");
    host.socket.send("intent.content", {{"content", film()}, {"baseVersion", 0}, {"at", 0}, {"play", true}});
    host.expect("state");
    guest->expect("state");

    // Shown as buffering at once; the room waits for the member only once the grace is over.
    auto stall = [&] {
        auto start = std::chrono::steady_clock::now();
        guest->socket.send("report.buffer", {{"state", "stalled"}, {"mediaTime", 1}});
        for (Member* m : {&host, guest.get()})
            EXPECT_EQ(m->expect("presence")["d"]["participants"][1]["buffering"], true);
        json held;
        for (Member* m : {&host, guest.get()}) {
            held = m->expect("state");
            EXPECT_EQ(held["d"]["playback"]["waitingFor"], json({"bbbbbbbbbbbb"}));
            EXPECT_EQ(held["d"]["cause"], json({{"by", "bbbbbbbbbbbb"}, {"kind", "report.buffer"}}));
        }
        EXPECT_GE(std::chrono::steady_clock::now() - start, kStallGrace - 50ms);
        return held["d"]["playback"];
    };

    // A stall over within the grace only shows in presence: the room never stopped.
    guest->socket.send("report.buffer", {{"state", "stalled"}, {"mediaTime", 1}});
    guest->socket.send("report.buffer", {{"state", "ready"}, {"mediaTime", 1}});
    for (Member* m : {&host, guest.get()}) {
        EXPECT_EQ(m->expect("presence")["d"]["participants"][1]["buffering"], true);
        EXPECT_EQ(m->expect("presence")["d"]["participants"][1]["buffering"], false);
    }
    std::this_thread::sleep_for(kStallGrace + 100ms);
    host.settle();
    EXPECT_EQ(guest->expect("chat")["d"]["text"], "marca") << "a frame arrived before the marker";

    // Ready releases the hold where the room stood.
    json held = stall();
    guest->socket.send("report.buffer", {{"state", "ready"}, {"mediaTime", 1}});
    for (Member* m : {&host, guest.get()}) {
        json released = m->expect("state")["d"]["playback"];
        EXPECT_EQ(released["waitingFor"], json::array());
        EXPECT_EQ(released["paused"], false);
        EXPECT_EQ(released["anchorMediaTime"], held["anchorMediaTime"]);
        EXPECT_GT(released["version"], held["version"]);
        EXPECT_EQ(m->expect("presence")["d"]["participants"][1]["buffering"], false);
    }

    // A stall that never ends holds the room only for the time limit.
    held = stall();
    auto start = std::chrono::steady_clock::now();
    for (Member* m : {&host, guest.get()}) {
        json timed_out = m->expect("state");
        EXPECT_EQ(timed_out["d"]["playback"]["waitingFor"], json::array());
        EXPECT_FALSE(timed_out["d"].contains("cause"));
        EXPECT_EQ(timed_out["d"]["playback"]["anchorMediaTime"], held["anchorMediaTime"]);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, kHoldLimit - 100ms);
    guest->socket.send("report.buffer", {{"state", "ready"}, {"mediaTime", 1}});
    EXPECT_EQ(host.expect("presence")["d"]["participants"][1]["buffering"], false);
    guest->expect("presence");

    // A member who leaves stops holding the room.
    stall();
    guest.reset();
    json after = host.expect("state");
    EXPECT_EQ(after["d"]["playback"]["waitingFor"], json::array());
    EXPECT_EQ(host.expect("presence")["d"]["participants"].size(), 1u);
}

// One user's holds draw on one budget: here 600 ms in all, never regained.
TEST(LiveRoomHoldBudget, AMemberWhoKeepsStallingStopsHoldingTheRoomOnceItsBudgetIsSpent) {
    TempDir dir;
    HubOptions options = quick_holds();
    options.timings.hold_budget_ms = 600;
    options.timings.hold_regain = 0;
    TestServer server(dir.path / "rooms.db", options);
    std::string code = server.create_room(kHost, "group");
    Member host(server, kHost, code, "aaaaaaaaaaaa");
    host.hello();
    Member guest(server, kGuest, code, "bbbbbbbbbbbb");
    guest.hello();
    host.expect("presence");
    host.socket.send("intent.content", {{"content", film()}, {"baseVersion", 0}, {"at", 0}, {"play", true}});
    host.expect("state");
    guest.expect("state");

    auto report = [&](const char* state, bool buffering) {
        guest.socket.send("report.buffer", {{"state", state}, {"mediaTime", 1}});
        for (Member* m : {&host, &guest})
            EXPECT_EQ(m->expect("presence")["d"]["participants"][1]["buffering"], buffering);
    };
    // The first stall is held its whole limit, the second what is left of the budget.
    for (auto expected_hold : {kHoldLimit, 200ms}) {
        report("stalled", true);
        for (Member* m : {&host, &guest}) {
            EXPECT_EQ(m->expect("state")["d"]["playback"]["waitingFor"], json({"bbbbbbbbbbbb"}));
        }
        auto start = std::chrono::steady_clock::now();
        for (Member* m : {&host, &guest}) EXPECT_EQ(m->expect("state")["d"]["playback"]["waitingFor"], json::array());
        EXPECT_GE(std::chrono::steady_clock::now() - start, expected_hold - 100ms);
        report("ready", false);
    }
    // The third is only shown: nothing but the marker follows its presence.
    report("stalled", true);
    std::this_thread::sleep_for(kStallGrace + 200ms);
    host.settle();
    EXPECT_EQ(guest.expect("chat")["d"]["text"], "marca") << "a frame arrived before the marker";
}

TEST_F(LiveRoomTest, OnlyArtworkOnTheImageHostReachesTheRoom) {
    std::string code = server->create_room(kHost, "group");
    Member host(*server, kHost, code, "aaaaaaaaaaaa");
    host.hello();
    const std::string good = "https://" + std::string(kArtHost) + "/images/a.jpg";
    for (const std::string& art : {std::string("https://evil.example/a.jpg"), good}) {
        json content = film();
        content["art"] = art;
        host.socket.send("intent.content", {{"content", content}, {"baseVersion", 0}});
        const json shown = host.expect("state")["d"]["playback"]["content"];
        EXPECT_EQ(shown.value("title", ""), "Filme") << art;
        EXPECT_EQ(shown.value("art", "<none>"), art == good ? good : "<none>") << art;
    }
}

TEST_F(LiveRoomTest, MalformedFramesAreAnsweredWithErrorsAndOversizedOnesCloseTheSocket) {
    std::string code = server->create_room(kHost, "group");
    Member host(*server, kHost, code, "aaaaaaaaaaaa");

    host.socket.send("intent.play", {{"atMediaTime", 0}, {"baseVersion", 0}});
    EXPECT_EQ(host.socket.next()["d"]["message"], kHelloFirst);
    host.hello();

    const std::string broken[] = {
        "not json",
        R"({"v":"1","t":"intent.play","d":{"atMediaTime":0}})",
        R"({"v":1,"t":"intent.play","d":[]})",
        R"({"v":1,"t":"intent.seek","d":{"toMediaTime":"soon"}})",
    };
    for (const auto& text : broken) {
        host.socket.send_text(text);
        json e = host.socket.next();
        EXPECT_EQ(e["t"], "error") << text;
        EXPECT_EQ(e["d"]["message"], kMalformedFrame) << text;
    }
    host.socket.send_binary(R"({"v":1,"t":"chat.send","d":{"text":"binário"}})");
    EXPECT_EQ(host.socket.next()["d"]["message"], kMalformedFrame) << "frames are text";
    host.socket.send("intent.dance", json::object());
    EXPECT_EQ(host.socket.next()["d"]["message"], kUnknownFrameType);
    // Nothing of it reached the room.
    host.settle();
    EXPECT_TRUE(server->hub().live_rooms().at(0).content_title.empty());

    std::string big = R"({"v":1,"t":"chat.send","d":{"text":")" + std::string(kMaxFrameBytes, 'a') + "\"}}";
    host.socket.send_text(big);
    EXPECT_EQ(host.socket.closed_with(), 1009);  // too big
}

HubOptions slow_frames() {
    HubOptions o;
    o.limits.frame_burst = 10;
    o.limits.frames_per_second = 1;
    return o;
}

TEST(LiveRoomLimits, FramesBeyondTheRateAreDroppedWithOneNotice) {
    TempDir dir;
    TestServer server(dir.path / "rooms.db", slow_frames());
    std::string code = server.create_room(kHost, "group");
    Member host(server, kHost, code, "aaaaaaaaaaaa");
    host.hello();
    for (int i = 0; i < 15; ++i) host.socket.send("chat.send", {{"text", "oi " + std::to_string(i)}});
    int chats = 0, notices = 0;
    for (json f = host.socket.next(500ms); !f.is_null(); f = host.socket.next(500ms)) {
        if (f["t"] == "chat") ++chats;
        if (f["t"] == "error" && f["d"]["message"] == kTooManyFrames) ++notices;
        if (chats + notices >= 10) break;
    }
    EXPECT_GE(chats, 9);  // the hello took one
    EXPECT_EQ(notices, 1);
}

// Every ping is answered: a flood of them is answered until the socket is closed, clearly.
TEST(LiveRoomLimits, EveryPingIsAnsweredUntilAFloodIsClosed) {
    TempDir dir;
    TestServer server(dir.path / "rooms.db", slow_frames());
    std::string code = server.create_room(kHost, "group");
    TestSocket s(server.port(), server.socket_target(kHost, code));
    for (int i = 0; i < 60; ++i) s.send("clock.ping", {{"c0", i}});
    // The burst of 10, then as many again over the rate with one notice, then the close.
    int next_c0 = 0, notices = 0;
    for (int i = 0; i < 21; ++i) {
        json f = s.next(1s);
        if (f["t"] == "clock.pong") {
            EXPECT_EQ(f["d"]["c0"], next_c0++);
        }
        if (f["t"] == "error") ++notices;
    }
    EXPECT_EQ(next_c0, 20);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(s.closed_with(), kCloseFlooded);
}

// A member that stops reading for a while fills its socket; what the room sends meanwhile waits
// behind it and arrives whole and in order once it reads again.
TEST(LiveRoomLimits, AMemberThatReadsLateGetsEveryFrameInOrder) {
    TempDir dir;
    HubOptions o;
    o.limits.frames_per_second = 1e6;
    o.limits.frame_burst = 1e6;
    o.limits.max_queued_frames = 1'000'000;
    o.limits.max_queued_bytes = 256 * 1024 * 1024;
    TestServer server(dir.path / "rooms.db", o);
    std::string code = server.create_room(kHost, "group");
    Member host(server, kHost, code, "aaaaaaaaaaaa");
    host.hello();
    Member late(server, kGuest, code, "bbbbbbbbbbbb");
    late.hello();
    host.expect("presence");
    // Far more than loopback's socket buffers hold, so that most of it waits in the server.
    const int chats = 20000;
    const std::string filler(480, 'x');
    for (int i = 0; i < chats; ++i) host.socket.send("chat.send", {{"text", std::to_string(i) + filler}});
    for (int i = 0; i < chats; ++i) {
        json f = late.expect("chat");
        ASSERT_EQ(f["d"]["text"], std::to_string(i) + filler) << "frame " << i;
    }
    for (int i = 0; i < chats; ++i) ASSERT_EQ(host.expect("chat")["d"]["text"], std::to_string(i) + filler);
    late.settle();
}

TEST(LiveRoomLimits, APeerThatStopsAnsweringIsLetGoAfterTheIdleTime) {
    TempDir dir;
    HubOptions o;
    o.limits.idle_timeout = 1s;
    TestServer server(dir.path / "rooms.db", o);
    std::string code = server.create_room(kHost, "group");
    Member host(server, kHost, code, "aaaaaaaaaaaa");
    host.hello();
    // Nothing is read, so the server's keep-alive pings go unanswered.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(host.socket.ended(3s));
    EXPECT_TRUE(server.hub().live_rooms().empty());
}

TEST(LiveRoomEmpty, AnEmptyRoomPausesWhereItWasAndComesBackSoWhenSomeoneReturns) {
    TempDir dir;
    HubOptions o;
    o.timings.empty_pause_ms = 100;
    TestServer server(dir.path / "rooms.db", o);
    std::string code = server.create_room(kHost, "group");
    json playing;
    {
        Member host(server, kHost, code, "aaaaaaaaaaaa");
        host.hello();
        host.socket.send("intent.content", {{"content", film()}, {"baseVersion", 0}, {"at", 50}, {"play", true}});
        playing = host.expect("state")["d"]["playback"];
    }
    auto left = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);  // the grace ends; the room is put away
    EXPECT_TRUE(server.hub().live_rooms().empty());

    Member back(server, kGuest, code, "bbbbbbbbbbbb");
    json p = back.hello()["d"]["playback"];
    double away_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - left).count();
    EXPECT_EQ(p["paused"], true);
    EXPECT_EQ(p["content"], film());
    EXPECT_GT(p["version"].get<std::uint64_t>(), playing["version"].get<std::uint64_t>());
    // It stopped at the end of the grace, not when the last member left nor now.
    EXPECT_GE(p["anchorMediaTime"].get<double>(), 50.09);
    EXPECT_LT(p["anchorMediaTime"].get<double>(), 50 + away_s - 0.5);
}

// The room is put away a moment after its last member left and made anew on the next ticket:
// a clientId that another user saw in it stays with its user across that.
TEST(LiveRoomEmpty, AClientIdStaysWithItsUserAfterTheRoomWasPutAway) {
    TempDir dir;
    HubOptions o;
    o.timings.empty_pause_ms = 100;
    TestServer server(dir.path / "rooms.db", o);
    std::string code = server.create_room(kHost, "intimate");
    {
        Member host(server, kHost, code, "aaaaaaaaaaaa");
        host.hello();
    }
    auto limit = std::chrono::steady_clock::now() + 10s;
    while (server.hub().holds_room(code) && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(server.hub().holds_room(code));

    TestSocket stranger(server.port(), server.socket_target(kGuest, code));
    stranger.send("hello", {{"protocol", 1}, {"clientId", "aaaaaaaaaaaa"}, {"caps", json::object()}});
    json refused = stranger.next();
    EXPECT_EQ(refused.value("t", ""), "error") << refused.dump();
    EXPECT_EQ(stranger.closed_with(), 1008);

    Member back(server, kHost, code, "aaaaaaaaaaaa");
    back.hello();
}

// A restarted server still knows whose each clientId is, for the latest ones of each user: a
// stranger who saw one before the restart cannot greet with it first and keep its user out.
TEST(LiveRoomRestart, AClientIdStaysWithItsUserAcrossARestart) {
    TempDir dir;
    std::string code;
    const auto client_id = [](int n) {
        const std::string digits = std::to_string(n);
        return std::string(12 - digits.size(), 'a') + digits;
    };
    {
        TestServer server(dir.path / "rooms.db");
        code = server.create_room(kHost, "group");
        // The host's page loaded once more than a user's clientIds are kept: the oldest is let go.
        for (int n = 0; n <= static_cast<int>(kClientIdsPerUser); ++n)
            Member(server, kHost, code, client_id(n)).hello();
    }
    TestServer server(dir.path / "rooms.db");
    for (const int n : {1, static_cast<int>(kClientIdsPerUser)}) {
        TestSocket stranger(server.port(), server.socket_target(kGuest, code));
        stranger.send("hello", {{"protocol", 1}, {"clientId", client_id(n)}, {"caps", json::object()}});
        EXPECT_EQ(stranger.next().value("t", ""), "error") << client_id(n);
        EXPECT_EQ(stranger.closed_with(), 1008) << client_id(n);
        Member(server, kHost, code, client_id(n)).hello();
    }
    Member(server, kGuest, code, client_id(0)).hello();
}

TEST(LiveRoomRestart, TheRoomItsVersionAndItsContentSurviveARestart) {
    TempDir dir;
    std::string code;
    json before;
    {
        TestServer server(dir.path / "rooms.db");
        code = server.create_room(kHost, "group");
        Member host(server, kHost, code, "aaaaaaaaaaaa");
        host.hello();
        host.socket.send("intent.content", {{"content", film()}, {"baseVersion", 0}, {"at", 100}, {"play", true}});
        host.expect("state");
        host.socket.send("intent.seek", {{"toMediaTime", 200}, {"baseVersion", 1}});
        before = host.expect("state")["d"]["playback"];
    }
    auto stopped_at = std::chrono::steady_clock::now();
    TestServer server(dir.path / "rooms.db");
    Member host(server, kHost, code, "aaaaaaaaaaaa");
    json after = host.hello()["d"]["playback"];
    double elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped_at).count();
    EXPECT_EQ(after["content"], film());
    EXPECT_EQ(after["version"], before["version"]);
    EXPECT_EQ(after["paused"], false);
    EXPECT_GE(after["anchorMediaTime"].get<double>(), 200);
    EXPECT_LE(after["anchorMediaTime"].get<double>(), 200 + elapsed_s + 1);

    host.socket.send("intent.pause", {{"atMediaTime", 201}, {"baseVersion", after["version"]}});
    EXPECT_EQ(host.expect("state")["d"]["playback"]["version"], after["version"].get<std::uint64_t>() + 1);
}

TEST(LiveRoomProgram, TheRoomsStateSurvivesTheProgramEndingOnSigterm) {
    TempDir dir;
    std::string code;
    json before;
    {
        ServerProcess program(RUVO_ROOMS_BINARY, dir.path / "rooms.db");
        code = create_room(program.port(), kHost, "group");
        TestSocket host(program.port(), socket_target(program.port(), kHost, code));
        host.send("hello", {{"protocol", 1}, {"clientId", "aaaaaaaaaaaa"}});
        host.next_of("welcome");
        host.send("intent.content", {{"content", film()}, {"baseVersion", 0}, {"at", 42}});
        before = host.next_of("state")["d"]["playback"];
        EXPECT_EQ(program.terminate(), 0);
    }
    ServerProcess program(RUVO_ROOMS_BINARY, dir.path / "rooms.db");
    TestSocket host(program.port(), socket_target(program.port(), kHost, code));
    host.send("hello", {{"protocol", 1}, {"clientId", "aaaaaaaaaaaa"}});
    json after = host.next_of("welcome")["d"]["playback"];
    EXPECT_EQ(after["content"], film());
    EXPECT_EQ(after["version"], before["version"]);
    EXPECT_EQ(after["paused"], true);
    EXPECT_EQ(after["anchorMediaTime"], 42);
}

TEST_F(LiveRoomTest, DeletingTheHostsAccountRemovesEveryoneFromItsRoom) {
    std::string code = server->create_room(kHost, "group");
    Member host(*server, kHost, code, "aaaaaaaaaaaa");
    host.hello();
    Member guest(*server, kGuest, code, "bbbbbbbbbbbb");
    guest.hello();

    EXPECT_EQ(server->post("/v1/me/delete", json::object(), kHost).status, 200u);
    EXPECT_EQ(host.socket.closed_with(), rooms::kCloseRemoved);
    EXPECT_EQ(guest.socket.closed_with(), rooms::kCloseRemoved);
    EXPECT_TRUE(server->hub().live_rooms().empty());
}

// One user's sockets in one room are few: a page has one, and one more while it reconnects.
TEST_F(LiveRoomTest, OneUsersSocketsInARoomAreLimited) {
    std::string code = server->create_room(kHost, "group");
    std::vector<std::unique_ptr<Member>> members;
    for (std::size_t i = 0; i < ConnectionLimits{}.sockets_per_user; ++i) {
        members.push_back(std::make_unique<Member>(*server, kGuest, code, "guest-" + std::to_string(i)));
        members.back()->hello();
    }
    TestSocket extra(server->port(), server->socket_target(kGuest, code));
    EXPECT_EQ(extra.closed_with(), kCloseTooManySockets);
    // Another user still comes in, and a socket of the first one comes in once one of theirs left.
    Member host(*server, kHost, code, "host");
    host.hello();
    members.pop_back();
    std::this_thread::sleep_for(200ms);
    Member again(*server, kGuest, code, "guest-again");
    again.hello();
}

TEST(LiveRoomGreeting, ASocketThatDoesNotJoinInTimeIsClosedAndAMemberThatDidStays) {
    constexpr auto kHelloTimeout = 300ms;
    TempDir dir;
    HubOptions o;
    o.limits.hello_timeout = kHelloTimeout;
    TestServer server(dir.path / "rooms.db", o);
    std::string code = server.create_room(kHost, "group");

    struct Case {
        const char* name;
        std::vector<json> frames;  // what the socket sends, as {type, d}
    };
    const std::vector<Case> silent = {
        {"says nothing", {}},
        {"only asks the time", {{"clock.ping", {{"c0", 1}}}}},
    };
    std::vector<std::unique_ptr<TestSocket>> sockets;
    for (const auto& c : silent) {
        sockets.push_back(std::make_unique<TestSocket>(server.port(), server.socket_target(kGuest, code)));
        for (const auto& f : c.frames) sockets.back()->send(f[0], f[1]);
    }
    Member host(server, kHost, code, "aaaaaaaaaaaa");
    host.hello();

    for (std::size_t i = 0; i < silent.size(); ++i)
        EXPECT_EQ(sockets[i]->closed_with(3s), kCloseNoHello) << silent[i].name;
    // Well past the bound, the member that joined is still served.
    std::this_thread::sleep_for(2 * kHelloTimeout);
    host.socket.send("clock.ping", {{"c0", 2}});
    EXPECT_EQ(host.socket.next_of("clock.pong")["d"]["c0"], 2);
    host.settle();
}

// The hand-over the HTTP side makes once a ticket is checked, made here by hand so that the
// account can be deleted at a chosen moment between the check and the room.
TEST(LiveRoomDeletedAccount, ASocketOnItsWayInWhenItsAccountIsDeletedNeverJoins) {
    enum class Deleted { Never, BeforeHandOver, RightAfterHandOver };
    const struct {
        const char* name;
        Deleted deleted;
    } cases[] = {
        {"account kept", Deleted::Never},
        {"deleted between the ticket check and the hand-over", Deleted::BeforeHandOver},
        {"deleted while the room takes the socket over", Deleted::RightAfterHandOver},
    };
    namespace http = boost::beast::http;
    using tcp = boost::asio::ip::tcp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TestServer server(dir.path / "rooms.db");
        std::string code = server.create_room(kHost, "group");
        server.socket_target(kGuest, code);  // the guest's account exists, with a ticket it had

        boost::asio::io_context ioc;
        tcp::acceptor acceptor(ioc, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
        auto client = std::async(std::launch::async, [port = acceptor.local_endpoint().port(), &code] {
            return std::make_unique<TestSocket>(port, "/v1/rooms/" + code + "/ws");
        });
        boost::beast::tcp_stream stream(acceptor.accept());
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> upgrade;
        http::read(stream, buffer, upgrade);

        auto delete_guest = [&] { EXPECT_EQ(server.post("/v1/me/delete", json::object(), kGuest).status, 200u); };
        if (c.deleted == Deleted::BeforeHandOver) delete_guest();
        server.hub().accept(rooms::Upgrade{std::move(stream), std::move(upgrade)}, rooms::User{"dev-bia", "Bia"}, code);
        if (c.deleted == Deleted::RightAfterHandOver) delete_guest();

        auto guest = client.get();
        guest->send("hello", {{"protocol", 1}, {"clientId", "bbbbbbbbbbbb"}});
        if (c.deleted == Deleted::Never) {
            EXPECT_EQ(guest->next_of("welcome")["d"]["you"]["role"], "member");
            continue;
        }
        // On a loaded machine this client saw a close sent right after the handshake's answer only
        // when the server's close time (15 s) ended the connection.
        EXPECT_EQ(guest->closed_with(20s), rooms::kCloseRemoved);
        // The room still works for those whose accounts exist, and the deleted one is not among them.
        Member host(server, kHost, code, "aaaaaaaaaaaa");
        EXPECT_EQ(host.hello()["d"]["participants"].size(), 1u);
    }
}

}  // namespace
}  // namespace ruvo::room::testing
