// What a page may rely on in the room's frames, checked over real sockets with nothing but
// the wire protocol: the server is only used to make rooms and tickets.
#include <gtest/gtest.h>

#include <set>

#include "room/test_support.h"

namespace ruvo::room::testing {
namespace {

const std::string kHost = TestServer::dev("host", "Host");
const std::string kGuest = TestServer::dev("guest", "Guest");
// Frame types whose payload must carry a seq that rises on one socket; read() checks only these.
const std::set<std::string> kSequenced = {"welcome", "state", "presence", "chat", "react"};

// A page's side of one socket: every frame it reads is checked against the rules that hold
// for all frames, and the seq of each sequenced frame must be above the one before.
struct Page {
    Page(TestServer& server, const std::string& who, const std::string& code, std::string id)
        : socket(server.port(), server.socket_target(who, code)), client_id(std::move(id)) {}

    void send(const std::string& t, const json& d) { socket.send(t, d); }

    json read() {
        json f = socket.next();
        // A null frame is handed back unchecked; read_until stops on it too, so a silent socket
        // ends a wait instead of spinning.
        if (f.is_null()) return f;
        EXPECT_TRUE(f["v"].is_number() && f["v"] == 1) << f.dump();
        EXPECT_TRUE(f["t"].is_string()) << f.dump();
        EXPECT_TRUE(f["d"].is_object()) << f.dump();
        std::string t = f.value("t", "");
        if (kSequenced.count(t)) {
            EXPECT_TRUE(f["d"]["seq"].is_number_unsigned()) << f.dump();
            auto seq = f["d"]["seq"].get<std::uint64_t>();
            // A welcome may start the count anew, so only later frames must exceed the previous
            // seq; last_seq still takes the welcome's value.
            if (t != "welcome") {
                EXPECT_GT(seq, last_seq) << f.dump();
            }
            last_seq = seq;
        }
        // Version must never fall across state and welcome frames on one page; the tests also use
        // last_version as the baseVersion of their intents.
        if (t == "state" || t == "welcome") {
            auto version = f["d"]["playback"]["version"].get<std::uint64_t>();
            EXPECT_GE(version, last_version) << "version went down: " << f.dump();
            last_version = version;
        }
        return f;
    }

    // Skips other frames, which read() still checks, and returns the first of type t, or null.
    json read_until(const std::string& t) {
        for (;;) {
            json f = read();
            if (f.is_null() || f["t"] == t) return f;
        }
    }

    // Sends a version 1 hello with empty caps and waits for the welcome; returns null if none
    // comes.
    json greet() {
        send("hello", {{"protocol", 1}, {"clientId", client_id}, {"caps", json::object()}});
        return read_until("welcome");
    }

    TestSocket socket;
    std::string client_id;
    // Starts at 0, so the first sequenced frame after a welcome needs a seq of at least 1 only if
    // the welcome had none above it.
    std::uint64_t last_seq = 0;
    std::uint64_t last_version = 0;
};

struct Conformance : ::testing::Test {
    TempDir dir;
    TestServer server{dir.path / "rooms.db"};
    // An "intimate" room, in which the engine lets every member choose content.
    std::string code = server.create_room(kHost, "intimate");
};

TEST_F(Conformance, WelcomeAnswersHelloWithTheWholeState) {
    Page page(server, kHost, code, "0123456789ab");
    json w = page.greet();
    ASSERT_FALSE(w.is_null());
    const json& p = w["d"]["playback"];
    EXPECT_TRUE(p["paused"].is_boolean());
    EXPECT_TRUE(p["rate"].is_number());
    EXPECT_TRUE(p["anchorMediaTime"].is_number());
    EXPECT_TRUE(p["anchorServerTime"].is_number());
    EXPECT_TRUE(p["waitingFor"].is_array());
    EXPECT_TRUE(p["version"].is_number());
    EXPECT_TRUE(p["content"].is_null() || p["content"].is_object());
    EXPECT_TRUE(w["d"]["you"]["permissions"].is_array());
    EXPECT_EQ(w["d"]["you"]["role"], "host");
    bool listed = false;
    for (const auto& who : w["d"]["participants"]) listed |= who["clientId"] == "0123456789ab";
    EXPECT_TRUE(listed);
}

TEST_F(Conformance, EveryPingIsAnsweredWithItsC0) {
    Page page(server, kHost, code, "0123456789ab");
    page.greet();
    // All eight pings go out before any pong is read: pongs must come back in send order, each
    // echoing its c0 with s1 no later than s2.
    const double c0s[] = {0, 100.25, 200.5, 300, 400, 500, 600, 700.125};
    for (double c0 : c0s) page.send("clock.ping", {{"c0", c0}});
    for (double c0 : c0s) {
        json pong = page.read_until("clock.pong");
        EXPECT_EQ(pong["d"]["c0"], c0);
        EXPECT_LE(pong["d"]["s1"].get<double>(), pong["d"]["s2"].get<double>());
    }
}

TEST_F(Conformance, IntentsComeBackToEveryoneWithOneSeqAndVersionsThatNeverGoDown) {
    Page host(server, kHost, code, "aaaaaaaaaaaa");
    Page guest(server, kGuest, code, "bbbbbbbbbbbb");
    host.greet();
    guest.greet();
    // Consumes the presence frame that announces the guest, so later reads on the host start after
    // it.
    host.read_until("presence");
    host.send("intent.content", {{"content", {{"provider", "hbo"}, {"id", "https://play.max.com/x"}, {"title", "X"}}},
                                 {"baseVersion", 0}});
    // The content change raises the version on both pages before the race below.
    host.read_until("state");
    guest.read_until("state");

    // Both send at once, each on whatever state it has.
    const int each = 12;
    // Host alternates pause (even i) and play (odd i) while the guest seeks to i × 10; each uses
    // the last version it read, so many intents arrive on a stale base.
    for (int i = 0; i < each; ++i) {
        host.send(i % 2 ? "intent.play" : "intent.pause", {{"atMediaTime", i}, {"baseVersion", host.last_version}});
        guest.send("intent.seek", {{"toMediaTime", i * 10}, {"baseVersion", guest.last_version}});
    }
    // Each one's chat comes after its own intents; both chats come after every state.
    host.send("chat.send", {{"text", "fim"}, {"mediaTime", 0}});
    guest.send("chat.send", {{"text", "fim"}, {"mediaTime", 0}});
    for (Page* page : {&host, &guest}) {
        int states = 0, own = 0, chats = 0;
        // Reads until both chats are in; a null frame breaks early and leaves the counts short,
        // failing the expectations.
        while (chats < 2) {
            json f = page->read();
            if (f.is_null()) break;
            chats += f["t"] == "chat";
            if (f["t"] != "state") continue;
            ++states;
            own += f["d"]["cause"]["by"] == page->client_id;
        }
        // Each of the 24 intents yields exactly one state to everyone, and 12 of them name this
        // page as their cause.
        EXPECT_EQ(states, 2 * each);
        EXPECT_EQ(own, each) << "the sender gets its own states";
    }
}

TEST_F(Conformance, CloseCode4003RemovesAMember) {
    Page host(server, kHost, code, "aaaaaaaaaaaa");
    Page guest(server, kGuest, code, "bbbbbbbbbbbb");
    host.greet();
    guest.greet();
    host.read_until("presence");

    // Deleting the guest's account must close its socket with code 4003 and leave only the host in
    // the next presence frame.
    ASSERT_EQ(server.post("/v1/me/delete", json::object(), kGuest).status, 200u);
    EXPECT_EQ(guest.socket.closed_with(), 4003);
    json presence = host.read_until("presence");
    ASSERT_EQ(presence["d"]["participants"].size(), 1u);
    EXPECT_EQ(presence["d"]["participants"][0]["clientId"], "aaaaaaaaaaaa");
}

}  // namespace
}  // namespace ruvo::room::testing
