/*
 * Tests the room engine by feeding it greetings, intents, buffer reports, leaves and expiries, and
 * inspecting the Effects each call returns: deliveries addressed to one connection, to all, or to
 * all but one, plus connections to drop. handle(conn, identity, message, now) processes a member's
 * message, leave and expire move the room through time, and next_deadline says when expire must
 * next run. A ClientIdOwners record is passed by reference into each room and outlives it, so
 * clientIds stay tied to their user across leaves and across rooms. Times are in milliseconds,
 * media positions in seconds. Each playback change must come back as one State broadcast with a
 * higher version.
 */
#include "room_engine.h"

#include <gtest/gtest.h>

namespace ruvo::room {
namespace {

// Bound on a single hold, passed first to RoomTimings; while a member holds the room,
// next_deadline is its stall instant plus this.
constexpr double kHoldMs = 8000;
// Grace after the last member leaves; expire then pauses the room where playback had reached (2000
// + 30000 ms from 0 s gives 32 s below).
constexpr double kEmptyMs = 30000;

// This uid is the one given to RoomRules, so only this identity gets the "host" role.
const MemberIdentity kHost{"u-host", "Ana"};
const MemberIdentity kGuest{"u-guest", "Bia"};
// An outsider who joins before the member under test, or who tries clientIds another user has let
// go.
const MemberIdentity kOther{"u-other", "Caio"};

// No duration by default, so seeks are not clamped; film(5400.0) gives the 5400 s ceiling a seek
// case checks. Two calls compare equal, which the content test relies on.
ContentRef film(std::optional<double> duration = std::nullopt) {
    return ContentRef{"hbo", "https://play.max.com/video/watch/abc", "Filme", std::nullopt, duration};
}

// A room with a host (connection 1, clientId "h") and a guest (connection 2, clientId "g").
// Without the stall grace, a stall holds the room at once; the grace has tests of its own.
struct TwoMembers : ::testing::Test {
    // Declared before room so it is constructed first, since room is initialised with it.
    ClientIdOwners client_ids;
    // The third timing of 0 turns the stall grace off, so a stall holds the room at once.
    RoomEngine room{RoomRules{"group", kHost.uid}, PlaybackState{}, RoomTimings{kHoldMs, kEmptyMs, 0}, client_ids};

    // Host joins before guest, so participants()[1] is the guest in the fixture's tests.
    void SetUp() override {
        room.handle(1, kHost, Hello{1, "h", 0}, 0);
        room.handle(2, kGuest, Hello{1, "g", 0}, 0);
    }

    // Connection 1 always speaks as the host; any other connection speaks as the guest.
    Effects from(ConnId conn, const ClientMessage& m, double now) {
        return room.handle(conn, conn == 1 ? kHost : kGuest, m, now);
    }

    // The one "state" broadcast of `fx`.
    static State state_of(const Effects& fx) {
        const State* found = nullptr;
        // Fails if a State goes to anything but the whole room or if two appear in one Effects.
        for (const auto& d : fx.deliveries) {
            if (const auto* s = std::get_if<State>(&d.message)) {
                EXPECT_EQ(d.to, Delivery::To::All);
                EXPECT_EQ(found, nullptr) << "more than one state";
                found = s;
            }
        }
        // Returning a default State after the failure lets the test go on to its other checks.
        if (!found) {
            ADD_FAILURE() << "no state";
            return {};
        }
        return *found;
    }

    // Only a Presence addressed to All counts; the AllBut presence sent on a join does not.
    static bool has_presence(const Effects& fx) {
        for (const auto& d : fx.deliveries)
            if (std::holds_alternative<Presence>(d.message) && d.to == Delivery::To::All) return true;
        return false;
    }

    // Uses the room's current version as base so the intent is never stale; the anchor lands on
    // `media` at `now` unless member delays are measured.
    void start_playing(double media, double now) {
        from(1, IntentContent{film(), room.playback().version, media, true}, now);
    }
};

// Each case joins an outsider first, so the welcome lists two participants in join order and the
// outsider hears a presence.
TEST(RoomEngineJoin, WelcomeGivesStateRightsAndMembersAndOthersSeePresence) {
    struct Case {
        const char* mode;
        const MemberIdentity* who;
        std::vector<std::string> permissions;
        const char* role;
    };
    // In "group" only the host gets the "content" right; in "intimate" every member does, while
    // roles still follow the host uid.
    const Case cases[] = {
        {"group", &kHost, {"content"}, "host"},
        {"group", &kGuest, {}, "member"},
        {"intimate", &kHost, {"content"}, "host"},
        {"intimate", &kGuest, {"content"}, "member"},
    };
    for (const auto& c : cases) {
        PlaybackState initial;
        initial.version = 41;
        ClientIdOwners client_ids;
        RoomEngine room{RoomRules{c.mode, kHost.uid}, initial, RoomTimings{}, client_ids};
        room.handle(7, kOther, Hello{1, "o", 0}, 0);
        Effects fx = room.handle(8, *c.who, Hello{1, "me", 3}, 5);

        // Exactly two deliveries: Welcome to the joining connection, then Presence to everyone but
        // it.
        ASSERT_EQ(fx.deliveries.size(), 2u) << c.mode;
        const auto& welcome_delivery = fx.deliveries[0];
        EXPECT_EQ(welcome_delivery.to, Delivery::To::One);
        EXPECT_EQ(welcome_delivery.conn, 8u);
        const auto& w = std::get<Welcome>(welcome_delivery.message);
        // The welcome carries the playback the room was built with; joins leave version 41 as it
        // is.
        EXPECT_EQ(w.playback.version, 41u);
        EXPECT_EQ(w.you.permissions, c.permissions) << c.mode << " " << c.who->name;
        EXPECT_EQ(w.you.role, c.role);
        ASSERT_EQ(w.participants.size(), 2u);
        EXPECT_EQ(w.participants[0].clientId, "o");
        // The last field is false: a new member is not shown buffering.
        EXPECT_EQ(w.participants[1], (Participant{"me", c.who->uid, c.who->name, c.role, false}));

        EXPECT_EQ(fx.deliveries[1].to, Delivery::To::AllBut);
        EXPECT_EQ(fx.deliveries[1].conn, 8u);
        EXPECT_EQ(std::get<Presence>(fx.deliveries[1].message).participants, w.participants);
    }
}

TEST(RoomEngineJoin, RefusesWhatIsNotAPlainGreeting) {
    ClientIdOwners client_ids;
    RoomEngine room{RoomRules{"group", kHost.uid}, PlaybackState{}, RoomTimings{}, client_ids};

    // Any message before Hello gets kHelloFirst as the single delivery.
    Effects before = room.handle(1, kHost, IntentPlay{0, 0}, 0);
    ASSERT_EQ(before.deliveries.size(), 1u);
    EXPECT_EQ(std::get<Error>(before.deliveries[0].message).message, kHelloFirst);

    // Protocol 2 is refused and the connection dropped, so no member is added.
    Effects old = room.handle(1, kHost, Hello{2, "h", 0}, 0);
    EXPECT_EQ(std::get<Error>(old.deliveries[0].message).message, kUnsupportedProtocol);
    EXPECT_EQ(old.disconnect, std::vector<ConnId>{1});
    EXPECT_FALSE(room.has_member(1));

    room.handle(1, kHost, Hello{1, "h", 0}, 0);
    // A clientId held by another user cannot be taken; the newcomer is dropped and the room keeps
    // one participant.
    Effects stolen = room.handle(2, kGuest, Hello{1, "h", 0}, 0);
    EXPECT_EQ(std::get<Error>(stolen.deliveries[0].message).message, kClientIdTaken);
    EXPECT_EQ(stolen.disconnect, std::vector<ConnId>{2});
    EXPECT_EQ(room.participants().size(), 1u);

    // A connection that already greeted may not switch to another clientId.
    Effects changed = room.handle(1, kHost, Hello{1, "other", 0}, 0);
    EXPECT_EQ(std::get<Error>(changed.deliveries[0].message).message, kClientIdChanged);

    // Greeting again with the same clientId gets a lone Welcome and no presence to others.
    Effects again = room.handle(1, kHost, Hello{1, "h", 0}, 0);
    ASSERT_EQ(again.deliveries.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Welcome>(again.deliveries[0].message));
}

// Every member's clientId is shown to the room; after its page left, another user who greets
// with it is refused, and the page that owned it comes back without trouble.
TEST_F(TwoMembers, AClientIdStaysWithItsUserAfterItsPageLeft) {
    // The connection is gone, but "h" stays recorded as the host's.
    room.leave(1, 1000);
    Effects taken = room.handle(3, kGuest, Hello{1, "h", 0}, 2000);
    ASSERT_EQ(taken.deliveries.size(), 1u);
    EXPECT_EQ(std::get<Error>(taken.deliveries[0].message).message, kClientIdTaken);
    EXPECT_EQ(taken.disconnect, std::vector<ConnId>{3});
    EXPECT_FALSE(room.has_member(3));

    // The same user on a new connection is accepted, and the room is back to two.
    Effects back = room.handle(4, kHost, Hello{1, "h", 0}, 3000);
    ASSERT_FALSE(back.deliveries.empty());
    EXPECT_TRUE(std::holds_alternative<Welcome>(back.deliveries[0].message));
    EXPECT_EQ(room.participants().size(), 2u);

    // The other user's own clientId is still theirs.
    room.leave(2, 4000);
    Effects guest_back = room.handle(5, kGuest, Hello{1, "g", 0}, 5000);
    ASSERT_FALSE(guest_back.deliveries.empty());
    EXPECT_TRUE(std::holds_alternative<Welcome>(guest_back.deliveries[0].message));
}

// A user who greets with a flood of made-up clientIds, leaving after each, cannot push another
// member's clientId out of what the server remembers and then take it; the flood lets go only
// of that user's own oldest ones.
TEST_F(TwoMembers, AFloodOfMadeUpClientIdsCannotFreeAnotherUsersClientId) {
    // A greeting counts as accepted when its first delivery is a Welcome.
    auto welcomed = [](const Effects& fx) {
        return !fx.deliveries.empty() && std::holds_alternative<Welcome>(fx.deliveries[0].message);
    };
    room.leave(1, 1000);
    ConnId conn = 10;
    // The guest greets with 5000 distinct made-up clientIds on connections 10 to 5009, leaving
    // after each.
    for (int i = 0; i < 5000; ++i, ++conn) {
        room.handle(conn, kGuest, Hello{1, "junk" + std::to_string(i), 0}, 2000);
        room.leave(conn, 2000);
    }
    // Even after the flood, the guest still cannot take the host's "h".
    Effects taken = room.handle(++conn, kGuest, Hello{1, "h", 0}, 3000);
    EXPECT_FALSE(welcomed(taken));
    EXPECT_EQ(taken.disconnect, std::vector<ConnId>{conn});
    EXPECT_TRUE(welcomed(room.handle(++conn, kHost, Hello{1, "h", 0}, 4000)));

    // The newest junk id still belongs to the guest, while the oldest, "junk0", was let go and a
    // third user may claim it, so the guest's record holds fewer than 5000 and drops oldest first.
    EXPECT_FALSE(welcomed(room.handle(++conn, kOther, Hello{1, "junk4999", 0}, 5000)));
    EXPECT_TRUE(welcomed(room.handle(++conn, kOther, Hello{1, "junk0", 0}, 5000)));
}

// The room is made anew after it was put away, with the record of clientIds that all rooms share.
TEST(RoomEngineJoin, AClientIdStaysWithItsUserInTheRoomMadeAnew) {
    ClientIdOwners client_ids;
    {
        // This room is destroyed at the end of the block; only client_ids survives it.
        RoomEngine before{RoomRules{"group", kHost.uid}, PlaybackState{}, RoomTimings{}, client_ids};
        before.handle(1, kHost, Hello{1, "h", 0}, 0);
        before.leave(1, 1000);
    }
    RoomEngine again{RoomRules{"group", kHost.uid}, PlaybackState{}, RoomTimings{}, client_ids};
    // The new room refuses the guest "h" because the shared record still ties it to the host.
    Effects taken = again.handle(2, kGuest, Hello{1, "h", 0}, 2000);
    ASSERT_EQ(taken.deliveries.size(), 1u);
    EXPECT_EQ(std::get<Error>(taken.deliveries[0].message).message, kClientIdTaken);
    EXPECT_EQ(taken.disconnect, std::vector<ConnId>{2});
    Effects back = again.handle(3, kHost, Hello{1, "h", 0}, 3000);
    ASSERT_FALSE(back.deliveries.empty());
    EXPECT_TRUE(std::holds_alternative<Welcome>(back.deliveries[0].message));
}

TEST_F(TwoMembers, AReconnectingPageTakesOverItsOwnPlaceWithItsStall) {
    start_playing(0, 0);
    // The guest stalls at 1000 ms, so the room waits for "g".
    from(2, ReportBuffer{true, 0}, 1000);
    // Same user and clientId on connection 9: connection 2 is dropped, only a Welcome is
    // delivered, and the wait for "g" carries over.
    Effects fx = room.handle(9, kGuest, Hello{1, "g", 4}, 1500);
    EXPECT_EQ(fx.disconnect, std::vector<ConnId>{2});
    ASSERT_EQ(fx.deliveries.size(), 1u);
    const auto& w = std::get<Welcome>(fx.deliveries[0].message);
    EXPECT_EQ(w.participants.size(), 2u);
    EXPECT_EQ(w.playback.waitingFor, std::vector<std::string>{"g"});
    EXPECT_FALSE(room.has_member(2));
    EXPECT_TRUE(room.has_member(9));
    // The stall is released through the new socket.
    Effects ready = room.handle(9, kGuest, ReportBuffer{false, 1}, 2000);
    EXPECT_TRUE(state_of(ready).playback.waitingFor.empty());
}

TEST_F(TwoMembers, EveryAcceptedIntentComesBackToAllWithItsCauseAndANewVersion) {
    struct Case {
        const char* what;
        ConnId by;
        ClientMessage intent;
        bool paused;
        double anchor;
    };
    // Applied one after the other at 1 s intervals; the room starts paused at 0.
    const std::vector<Case> cases = {
        {"host chooses paused", 1, IntentContent{film(5400.0), 0, std::nullopt, std::nullopt}, true, 0},
        {"guest plays from its position", 2, IntentPlay{0.2, 1}, false, 0.2},
        {"host seeks ahead while playing", 1, IntentSeek{600, 2}, false, 600},
        {"guest pauses where it sees", 2, IntentPause{600.9, 3}, true, 600.9},
        {"seeking while paused stays paused", 1, IntentSeek{30, 4}, true, 30},
        {"seeking past the end stops at the duration", 2, IntentSeek{9999, 5}, true, 5400},
        {"seeking below 0 gives 0", 2, IntentSeek{-5, 6}, true, 0},
        {"host chooses and plays from a position", 1, IntentContent{film(), 7, 42.0, true}, false, 42},
        {"pausing twice still answers", 2, IntentPause{50, 8}, true, 50},
        {"pausing twice still answers", 2, IntentPause{50, 9}, true, 50},
    };
    // Versions must only grow; each case is compared with the one before it.
    std::uint64_t version = room.playback().version;
    double now = 0;
    for (const auto& c : cases) {
        now += 1000;
        // No delays are measured here, so anchorServerTime equals the instant of the intent.
        Effects fx = from(c.by, c.intent, now);
        State s = state_of(fx);
        EXPECT_EQ(fx.deliveries.size(), 1u) << c.what;
        EXPECT_GT(s.playback.version, version) << c.what;
        version = s.playback.version;
        ASSERT_TRUE(s.cause) << c.what;
        // The cause names the sender's clientId and the intent's type_of kind.
        EXPECT_EQ(s.cause->by, c.by == 1 ? "h" : "g") << c.what;
        EXPECT_EQ(s.cause->kind, type_of(c.intent)) << c.what;
        EXPECT_EQ(s.playback.paused, c.paused) << c.what;
        EXPECT_DOUBLE_EQ(s.playback.anchorMediaTime, c.anchor) << c.what;
        EXPECT_EQ(s.playback.anchorServerTime, now) << c.what;
        // The broadcast state equals what playback() returns afterwards.
        EXPECT_EQ(s.playback, room.playback());
    }
}

TEST_F(TwoMembers, AnIntentOnAnOlderStateKeepsTheRoomsPosition) {
    start_playing(100, 0);  // playing from 100 s at 0 ms
    // `v` is the version after the content; v - 1 names the state before it.
    std::uint64_t v = room.playback().version;
    // Made on the state before the content, the guest's pause names a position the room left.
    State paused = state_of(from(2, IntentPause{3, v - 1}, 2500));
    EXPECT_TRUE(paused.playback.paused);
    // A stale base means the reported 3 s is ignored and the room's own position is used: 100 s +
    // 2.5 s elapsed = 102.5.
    EXPECT_DOUBLE_EQ(paused.playback.anchorMediaTime, 102.5);
    // A play made on the current state moves the anchor to where the member stands.
    State played = state_of(from(1, IntentPlay{102.4, paused.playback.version}, 3000));
    // With a current base, the member's 102.4 is taken even though the room stood at 103 at 3000
    // ms.
    EXPECT_DOUBLE_EQ(played.playback.anchorMediaTime, 102.4);
    // A seek names its own target: it holds whatever the base.
    State sought = state_of(from(2, IntentSeek{7, 0}, 3100));
    // Base 0 is stale, yet the seek's own target of 7 s still applies.
    EXPECT_DOUBLE_EQ(sought.playback.anchorMediaTime, 7);
}

TEST(RoomEngineContent, OnlyMembersWithTheRightChooseWhatTheRoomWatches) {
    struct Case {
        const char* mode;
        const MemberIdentity* who;
        bool accepted;
    };
    // Only the guest in "group" lacks the right.
    const Case cases[] = {
        {"group", &kHost, true},
        {"group", &kGuest, false},
        {"intimate", &kGuest, true},
        {"intimate", &kHost, true},
    };
    for (const auto& c : cases) {
        ClientIdOwners client_ids;
        RoomEngine room{RoomRules{c.mode, kHost.uid}, PlaybackState{}, RoomTimings{}, client_ids};
        room.handle(1, *c.who, Hello{1, "me", 0}, 0);
        Effects fx = room.handle(1, *c.who, IntentContent{film(), 0, 5.0, true}, 10);
        // Either way there is one delivery: a State for the room, or a Denied to the sender alone.
        ASSERT_EQ(fx.deliveries.size(), 1u);
        if (c.accepted) {
            EXPECT_EQ(std::get<State>(fx.deliveries[0].message).playback.content, film()) << c.mode;
            // The first accepted change takes version 0 to 1.
            EXPECT_EQ(room.playback().version, 1u);
        } else {
            EXPECT_EQ(fx.deliveries[0].to, Delivery::To::One);
            EXPECT_EQ(std::get<Denied>(fx.deliveries[0].message).reason, "permission");
            EXPECT_FALSE(room.playback().content);
            // A refused intent leaves content and version as they were.
            EXPECT_EQ(room.playback().version, 0u);
        }
    }
}

TEST_F(TwoMembers, AStallHoldsTheRoomWithoutAJumpAndReadyReleasesIt) {
    // Playing from 10 s at 0 ms.
    start_playing(10, 0);
    // The guest's reported 11 s is ignored; the room freezes at its own position, 10 + 2 = 12 s.
    Effects stalled = from(2, ReportBuffer{true, 11}, 2000);
    State held = state_of(stalled);
    EXPECT_EQ(held.playback.waitingFor, std::vector<std::string>{"g"});
    EXPECT_DOUBLE_EQ(held.playback.anchorMediaTime, 12);  // frozen where the room stood
    EXPECT_EQ(held.cause, (StateCause{"g", "report.buffer"}));
    EXPECT_TRUE(has_presence(stalled));
    // Presence marks the guest as buffering while it holds the room.
    EXPECT_TRUE(room.participants()[1].buffering);
    // While held, expected_media_time stops advancing: still 12 s at 5000 ms.
    EXPECT_DOUBLE_EQ(expected_media_time(room.playback(), 5000), 12);

    // Repeating the report changes nothing.
    EXPECT_TRUE(from(2, ReportBuffer{true, 11}, 2500).deliveries.empty());

    // Ready at 4000 restarts from the frozen 12 s, anchored at 4000 ms, with a newer version.
    Effects ready = from(2, ReportBuffer{false, 12}, 4000);
    State released = state_of(ready);
    EXPECT_TRUE(released.playback.waitingFor.empty());
    EXPECT_FALSE(released.playback.paused);
    EXPECT_DOUBLE_EQ(released.playback.anchorMediaTime, 12);
    EXPECT_EQ(released.playback.anchorServerTime, 4000);
    EXPECT_GT(released.playback.version, held.playback.version);
    EXPECT_TRUE(has_presence(ready));
    EXPECT_FALSE(room.participants()[1].buffering);
    // A second ready yields no deliveries.
    EXPECT_TRUE(from(2, ReportBuffer{false, 12}, 4100).deliveries.empty());
}

TEST_F(TwoMembers, AHoldEndsAtItsBoundAndTheRoomMovesOnFromWhereItStood) {
    start_playing(10, 0);
    from(2, ReportBuffer{true, 11}, 1000);
    // The deadline is the stall instant plus the hold bound: 1000 + 8000 = 9000.
    ASSERT_EQ(room.next_deadline(), 1000 + kHoldMs);

    // One millisecond early, nothing is released.
    EXPECT_TRUE(room.expire(1000 + kHoldMs - 1).deliveries.empty());
    Effects fx = room.expire(1000 + kHoldMs);
    State s = state_of(fx);
    EXPECT_TRUE(s.playback.waitingFor.empty());
    // A release by expiry carries no cause.
    EXPECT_FALSE(s.cause);
    // Frozen at 10 + 1 = 11 s when the stall began; playback resumes from there at 9000 ms.
    EXPECT_DOUBLE_EQ(s.playback.anchorMediaTime, 11);
    EXPECT_EQ(s.playback.anchorServerTime, 1000 + kHoldMs);
    // Still shown as buffering until it says ready; its ready then only updates presence.
    EXPECT_TRUE(room.participants()[1].buffering);
    // No hold remains, so there is no deadline.
    EXPECT_FALSE(room.next_deadline());
    Effects ready = from(2, ReportBuffer{false, 11}, 12000);
    // The later ready yields only presence, no State.
    ASSERT_EQ(ready.deliveries.size(), 1u);
    EXPECT_TRUE(has_presence(ready));
}

TEST_F(TwoMembers, TwoStallsEachHaveTheirOwnBound) {
    start_playing(0, 0);
    // Host stalls at 1000, guest at 3000; waitingFor keeps the order of the stalls.
    from(1, ReportBuffer{true, 0}, 1000);
    from(2, ReportBuffer{true, 0}, 3000);
    EXPECT_EQ(room.playback().waitingFor, (std::vector<std::string>{"h", "g"}));
    // At 9000 only the host's bound ends; the guest waits until 3000 + 8000 = 11000.
    EXPECT_EQ(state_of(room.expire(1000 + kHoldMs)).playback.waitingFor, std::vector<std::string>{"g"});
    EXPECT_EQ(room.next_deadline(), 3000 + kHoldMs);
    EXPECT_TRUE(state_of(room.expire(3000 + kHoldMs)).playback.waitingFor.empty());
    // The anchor stays at the first freeze, 0 + 1 s; the second stall does not move it.
    EXPECT_DOUBLE_EQ(room.playback().anchorMediaTime, 1);
}

TEST_F(TwoMembers, AMemberWhoLeavesStopsHoldingTheRoom) {
    start_playing(0, 0);
    from(2, ReportBuffer{true, 0}, 1000);
    // Leaving at 1500 ends the guest's hold; playback resumes from the frozen 1 s at 1500 ms.
    Effects fx = room.leave(2, 1500);
    State s = state_of(fx);
    EXPECT_TRUE(s.playback.waitingFor.empty());
    EXPECT_DOUBLE_EQ(s.playback.anchorMediaTime, 1);
    EXPECT_EQ(s.playback.anchorServerTime, 1500);
    ASSERT_TRUE(has_presence(fx));
    // Presence is the last delivery and lists only the host.
    EXPECT_EQ(std::get<Presence>(fx.deliveries.back().message).participants.size(), 1u);
    EXPECT_FALSE(room.next_deadline());

    // A plain leave only tells the others; leaving twice does nothing.
    RoomEngine r{RoomRules{"group", kHost.uid}, PlaybackState{}, RoomTimings{}, client_ids};
    r.handle(1, kHost, Hello{1, "h", 0}, 0);
    r.handle(2, kGuest, Hello{1, "g", 0}, 0);
    Effects plain = r.leave(1, 10);
    ASSERT_EQ(plain.deliveries.size(), 1u);
    EXPECT_EQ(std::get<Presence>(plain.deliveries[0].message).participants[0].clientId, "g");
    // A second leave of the same connection yields no deliveries.
    EXPECT_TRUE(r.leave(1, 11).deliveries.empty());
}

TEST_F(TwoMembers, AnEmptyRoomPausesWhereItWasAfterItsGrace) {
    start_playing(0, 0);
    room.leave(1, 1000);
    room.leave(2, 2000);
    // Empty but not yet dormant while the grace runs.
    EXPECT_FALSE(room.dormant());
    // The grace counts from the last leave: 2000 + 30000 = 32000.
    ASSERT_EQ(room.next_deadline(), 2000 + kEmptyMs);
    std::uint64_t v = room.playback().version;

    room.expire(2000 + kEmptyMs);
    EXPECT_TRUE(room.playback().paused);
    // Paused where playback had reached, 0 s + 32 s.
    EXPECT_DOUBLE_EQ(room.playback().anchorMediaTime, 32);
    EXPECT_GT(room.playback().version, v);
    EXPECT_TRUE(room.dormant());
    EXPECT_FALSE(room.next_deadline());
}

TEST_F(TwoMembers, SomeoneComingBackWithinTheGraceKeepsTheRoomPlaying) {
    start_playing(0, 0);
    room.leave(1, 1000);
    room.leave(2, 1000);
    // The guest returns on a new connection at 5000 ms, which cancels the empty-room deadline.
    room.handle(3, kGuest, Hello{1, "g", 0}, 5000);
    EXPECT_FALSE(room.next_deadline());
    // The old deadline of 31000 no longer pauses the room.
    EXPECT_TRUE(room.expire(1000 + kEmptyMs).deliveries.empty());
    EXPECT_FALSE(room.playback().paused);
}

TEST_F(TwoMembers, ChatGoesToEveryoneTrimmed) {
    // Outer spaces are trimmed and the chat goes to All, signed with the sender's clientId.
    Effects fx = from(2, ChatSend{"  oi, gente  ", 3}, 0);
    ASSERT_EQ(fx.deliveries.size(), 1u);
    EXPECT_EQ(fx.deliveries[0].to, Delivery::To::All);
    const auto& chat = std::get<Chat>(fx.deliveries[0].message);
    EXPECT_EQ(chat.from, "g");
    EXPECT_EQ(chat.text, "oi, gente");

    // Whitespace-only text, newline included, trims to nothing and gets kEmptyChat, sent to the
    // sender only.
    Effects blank = from(2, ChatSend{" \n ", 3}, 0);
    ASSERT_EQ(blank.deliveries.size(), 1u);
    EXPECT_EQ(blank.deliveries[0].to, Delivery::To::One);
    EXPECT_EQ(std::get<Error>(blank.deliveries[0].message).message, kEmptyChat);
}

// With the grace: a stall holds the room only once it has lasted kGraceMs.
constexpr double kGraceMs = 1000;

// One scripted action; an Expire step ignores `who` and runs expire at `at`.
struct GraceStep {
    double at;
    ConnId who;  // 1: the host "h", 2: the guest "g"
    enum { Stall, Ready, Leave, Expire } what;
};

// The parts of each State broadcast the grace cases compare.
struct HeldState {
    std::vector<std::string> waiting_for;
    double anchor_media;
    double anchor_server;
};

// Compares anchors exactly, with no tolerance.
bool operator==(const HeldState& a, const HeldState& b) {
    return a.waiting_for == b.waiting_for && a.anchor_media == b.anchor_media && a.anchor_server == b.anchor_server;
}

// Prints only the waiting count and its first entry, for failure messages.
std::ostream& operator<<(std::ostream& os, const HeldState& h) {
    os << "{waiting " << h.waiting_for.size() << " first '" << (h.waiting_for.empty() ? "" : h.waiting_for[0]) << "', "
       << h.anchor_media << " s at " << h.anchor_server << "}";
    return os;
}

TEST(RoomEngineStallGrace, ARoomWaitsOnlyForAStallThatOutlastsTheGrace) {
    using S = GraceStep;
    struct Case {
        const char* name;
        std::vector<GraceStep> steps;
        std::vector<HeldState> states;  // every state broadcast, in order
        std::vector<bool> buffering;    // each remaining member's presence at the end
        // What next_deadline must return after the last step; nullopt when no hold is pending.
        std::optional<double> deadline;
    };
    // The room plays from 10 s at instant 0.
    const std::vector<Case> cases = {
        {"a ready within the grace changes no state",
         {{2000, 2, S::Stall}, {2500, 0, S::Expire}, {2999, 2, S::Ready}, {3000, 0, S::Expire}},
         {},
         {false, false},
         std::nullopt},
        {"a stall beyond the grace holds from where the room stands when the hold starts",
         {{2000, 2, S::Stall}, {2999, 0, S::Expire}, {3050, 0, S::Expire}},
         {{{"g"}, 13.05, 3050}},
         {false, true},
         3050 + kHoldMs},
        {"ready after the hold began releases it where it stood",
         {{2000, 2, S::Stall}, {3000, 0, S::Expire}, {4000, 2, S::Ready}},
         {{{"g"}, 13, 3000}, {{}, 13, 4000}},
         {false, false},
         std::nullopt},
        {"a new stall after a short one waits its own full grace",
         {{2000, 2, S::Stall}, {2500, 2, S::Ready}, {2800, 2, S::Stall}, {3000, 0, S::Expire}, {3800, 0, S::Expire}},
         {{{"g"}, 13.8, 3800}},
         {false, true},
         3800 + kHoldMs},
        {"a member who leaves within the grace never holds the room",
         {{2000, 2, S::Stall}, {2500, 2, S::Leave}, {3000, 0, S::Expire}},
         {},
         {false},
         std::nullopt},
        {"two members each wait their own grace and hold in turn",
         {{1000, 1, S::Stall}, {1500, 2, S::Stall}, {2000, 0, S::Expire}, {2500, 0, S::Expire}, {2600, 1, S::Ready}},
         {{{"h"}, 12, 2000}, {{"h", "g"}, 12, 2500}, {{"g"}, 12, 2600}},
         {false, true},
         2500 + kHoldMs},
    };
    // Each case builds a fresh room with a 1000 ms grace, playing from 10 s at 0 ms.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientIdOwners client_ids;
        RoomEngine room{RoomRules{"group", kHost.uid}, PlaybackState{}, RoomTimings{kHoldMs, kEmptyMs, kGraceMs},
                        client_ids};
        room.handle(1, kHost, Hello{1, "h", 0}, 0);
        room.handle(2, kGuest, Hello{1, "g", 0}, 0);
        room.handle(1, kHost, IntentContent{film(), room.playback().version, 10, true}, 0);
        std::vector<HeldState> states;
        for (const auto& step : c.steps) {
            const MemberIdentity& who = step.who == 1 ? kHost : kGuest;
            // Stall and ready report media 0; the expected anchors come from the room's own clock.
            Effects fx = step.what == S::Stall   ? room.handle(step.who, who, ReportBuffer{true, 0}, step.at)
                         : step.what == S::Ready ? room.handle(step.who, who, ReportBuffer{false, 0}, step.at)
                         : step.what == S::Leave ? room.leave(step.who, step.at)
                                                 : room.expire(step.at);
            // Collects every State, in order, across all steps.
            for (const auto& d : fx.deliveries)
                if (const auto* s = std::get_if<State>(&d.message))
                    states.push_back(
                        {s->playback.waitingFor, s->playback.anchorMediaTime, s->playback.anchorServerTime});
        }
        // Traces: a stall at 2000 waits until 3000, and an expire at 3050 holds at 10 + 3.05 =
        // 13.05; a restall at 2800 needs until 3800; stalls at 1000 and 1500 join the hold at 2000
        // and 2500, both at 12 s, and after the host's ready the deadline is the guest's 2500 +
        // 8000.
        EXPECT_EQ(states, c.states);
        std::vector<bool> buffering;
        // Presence shows a stall even when it never held the room, as in the second case.
        for (const auto& p : room.participants()) buffering.push_back(p.buffering);
        EXPECT_EQ(buffering, c.buffering);
        EXPECT_EQ(room.next_deadline(), c.deadline);
    }
}

// Members start and stop when a state reaches them, each its own delay later: once their delays
// are known, a start is anchored ahead by their delay and a moment to start, a stop where they
// will have stopped. Host 20 ms away, guest 60 ms: midway 40 ms; a start leads by 40 + 30 ms.
TEST_F(TwoMembers, MembersWhoStartAndStopWhenTheStateReachesThemLandTogether) {
    struct Case {
        const char* what;
        bool playing_before;
        ConnId by;
        ClientMessage intent;  // its baseVersion is replaced by the current one
        double anchor_media;
        double anchor_lead_ms;  // anchorServerTime minus the instant of the intent
    };
    // A play leads by the 40 ms midway delay plus 30 ms to start, so anchorServerTime is 1070; the
    // pause's expected stop is 10.1 s, past the reported 10 s.
    const Case cases[] = {
        {"a play starts the room ahead", false, 1, IntentPlay{10, 0}, 10, 70},
        {"a pause lands where everyone stops", true, 2, IntentPause{10, 0}, 10.1, 0},
        {"a seek while playing needs no lead", true, 2, IntentSeek{50, 0}, 50, 0},
        {"a seek while paused needs none", false, 2, IntentSeek{50, 0}, 50, 0},
        {"a title that starts playing is ahead too", false, 1, IntentContent{film(), 0, 5.0, true}, 5, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh room per case on the fixture's client_ids, with no stall grace.
        RoomEngine r{RoomRules{"intimate", kHost.uid}, PlaybackState{}, RoomTimings{kHoldMs, kEmptyMs, 0}, client_ids};
        r.handle(1, kHost, Hello{1, "h", 0}, 0);
        r.handle(2, kGuest, Hello{1, "g", 0}, 0);
        // measured_delay records each member's delay in milliseconds, which sets the leads below.
        r.measured_delay(1, 20);
        r.measured_delay(2, 60);
        // Content is set at 0, playing or paused as the case needs, from version 0.
        r.handle(1, kHost, IntentContent{film(), 0, 10.0, c.playing_before}, 0);
        ClientMessage intent = c.intent;
        // Only alternatives that have a baseVersion member are touched; each gets the current
        // version, so no intent is stale.
        std::visit(
            [&](auto& m) {
                if constexpr (requires { m.baseVersion; }) m.baseVersion = r.playback().version;
            },
            intent);
        r.handle(c.by, c.by == 1 ? kHost : kGuest, intent, 1000);
        // Seeks and pauses get no lead: their anchorServerTime is the instant of the intent.
        EXPECT_NEAR(r.playback().anchorMediaTime, c.anchor_media, 1e-9);
        EXPECT_DOUBLE_EQ(r.playback().anchorServerTime, 1000 + c.anchor_lead_ms);
    }
}

TEST_F(TwoMembers, AHoldStopsWhereTheMembersWillBeAndItsEndStartsThemAhead) {
    room.measured_delay(1, 20);
    room.measured_delay(2, 60);
    // With delays of 20 and 60 ms, the start at 0 is anchored at 70.
    start_playing(10, 0);
    EXPECT_EQ(room.playback().anchorServerTime, 70);
    // At 2070 the room stands at 10 + 2.0 = 12 s; the freeze adds the 40 ms midway delay, giving
    // 12.04.
    State held = state_of(from(2, ReportBuffer{true, 11}, 2070));
    EXPECT_NEAR(held.playback.anchorMediaTime, 12.04, 1e-9);
    // The release keeps 12.04 and is anchored ahead, at 4000 + 70.
    State released = state_of(from(2, ReportBuffer{false, 12}, 4000));
    EXPECT_NEAR(released.playback.anchorMediaTime, 12.04, 1e-9);
    EXPECT_EQ(released.playback.anchorServerTime, 4070);
    // However far the members, the lead stays short.
    room.measured_delay(1, 400);
    room.measured_delay(2, 400);
    from(1, IntentPause{20, room.playback().version}, 5000);
    from(1, IntentPlay{20, room.playback().version}, 6000);
    EXPECT_EQ(room.playback().anchorServerTime, 6000 + kMaxLeadMs);
}

// A member who reports a stall again and again, each time the room stopped waiting for it,
// ready and stalled at once: without a bound it keeps the room held nearly all the time.
TEST(RoomEngineHoldBudget, AMemberStallingOverAndOverHoldsTheRoomOnlyAShareOfTheTime) {
    ClientIdOwners client_ids;
    // Default timings, so hold bound, grace, budget and regain are the engine's own.
    RoomEngine room{RoomRules{"group", kHost.uid}, PlaybackState{}, RoomTimings{}, client_ids};
    room.handle(1, kHost, Hello{1, "h", 0}, 0);
    room.handle(2, kGuest, Hello{1, "g", 0}, 0);
    room.handle(1, kHost, IntentContent{film(), room.playback().version, 0, true}, 0);

    // Thirty minutes, in milliseconds.
    constexpr double kRunMs = 30 * 60 * 1000;
    double t = 0, held_ms = 0;
    bool holding = false;
    double held_since = 0;
    // Tracks held time from State broadcasts: a non-empty waitingFor starts a hold at t, an empty
    // one ends it.
    auto record = [&](const Effects& fx) {
        for (const auto& d : fx.deliveries) {
            const auto* s = std::get_if<State>(&d.message);
            if (!s) continue;
            if (!s->playback.waitingFor.empty() && !holding) {
                holding = true;
                held_since = t;
            }
            if (s->playback.waitingFor.empty() && holding) {
                held_ms += t - held_since;
                holding = false;
            }
        }
    };
    int holds = 0;
    // Each round: stall, run every pending deadline, ready 10 ms later, then wait 10 ms more.
    while (t < kRunMs) {
        record(room.handle(2, kGuest, ReportBuffer{true, 0}, t));
        // t jumps to each deadline in turn until none remain.
        while (const auto due = room.next_deadline()) {
            t = *due;
            // Counts expiries that run while the room is still held.
            if (!room.playback().waitingFor.empty()) ++holds;
            record(room.expire(t));
        }
        t += 10;
        record(room.handle(2, kGuest, ReportBuffer{false, 0}, t));
        t += 10;
    }
    // The share of the whole run spent held, with t as the run's final length.
    const double share = held_ms / t;
    // What one member regains for holding: a sixth of the time, and the budget it started with.
    EXPECT_LT(share, 0.2) << "held " << held_ms << " ms of " << t;
    EXPECT_GT(share, 0.1) << "an honest stall would no longer hold the room";
    EXPECT_GT(holds, 100);
}

TEST(RoomEngineHoldBudget, HoldsDrawOnTheirUsersBudgetAndAStallBeyondItIsOnlyShown) {
    struct Step {
        double at;  // unused by Expire, which runs at the next deadline
        ConnId who;
        enum { Stall, Ready, Leave, Join, Expire } what;
        // Used only by Join, which greets as the guest identity under this clientId.
        const char* client_id = "";  // for Join
    };
    // The instant of a State broadcast and its waitingFor.
    struct Held {
        double at;
        std::vector<std::string> waiting_for;
    };
    struct Case {
        const char* name;
        // Passed as hold_regain; 0 means spent budget never comes back.
        double regain;
        std::vector<Step> steps;
        std::vector<Held> states;
        bool guest_buffering;  // at the end
    };
    using S = Step;
    // Holds last at most 8 s; a user's budget is 20 s of holding.
    const std::vector<Case> cases = {
        {"a hold ended early costs its length; the last one gets what is left; then none",
         0,
         {{0, 2, S::Stall},
          {2000, 2, S::Ready},
          {3000, 2, S::Stall},
          {0, 0, S::Expire},
          {11000, 2, S::Ready},
          {12000, 2, S::Stall},
          {0, 0, S::Expire},
          {20000, 2, S::Ready},
          {21000, 2, S::Stall},
          {0, 0, S::Expire},
          {23000, 2, S::Ready},
          {24000, 2, S::Stall}},
         {{0, {"g"}}, {2000, {}}, {3000, {"g"}}, {11000, {}}, {12000, {"g"}}, {20000, {}}, {21000, {"g"}}, {23000, {}}},
         true},
        {"the same user under a new clientId draws on the same budget",
         0,
         {{0, 2, S::Stall},
          {0, 0, S::Expire},
          {8000, 2, S::Leave},
          {8000, 3, S::Join, "g2"},
          {9000, 3, S::Stall},
          {0, 0, S::Expire},
          {17000, 3, S::Leave},
          {17000, 4, S::Join, "g3"},
          {18000, 4, S::Stall},
          {0, 0, S::Expire}},
         {{0, {"g"}}, {8000, {}}, {9000, {"g2"}}, {17000, {}}, {18000, {"g3"}}, {22000, {}}},
         true},
        {"another member's budget is their own",
         0,
         {{0, 2, S::Stall},
          {0, 0, S::Expire},
          {8000, 2, S::Ready},
          {8000, 2, S::Stall},
          {0, 0, S::Expire},
          {16000, 2, S::Ready},
          {16000, 2, S::Stall},
          {0, 0, S::Expire},
          {20000, 2, S::Ready},
          {21000, 1, S::Stall},
          {0, 0, S::Expire}},
         {{0, {"g"}}, {8000, {}}, {8000, {"g"}}, {16000, {}}, {16000, {"g"}}, {20000, {}}, {21000, {"h"}}, {29000, {}}},
         false},
        {"the budget comes back as time passes",
         0.1,
         {{0, 2, S::Stall},
          {0, 0, S::Expire},
          {8000, 2, S::Ready},
          {8000, 2, S::Stall},
          {0, 0, S::Expire},
          {16000, 2, S::Ready},
          {16000, 2, S::Stall},
          {0, 0, S::Expire},
          {21600, 2, S::Ready},
          {400000, 2, S::Stall},
          {0, 0, S::Expire}},
         {{0, {"g"}},
          {8000, {}},
          {8000, {"g"}},
          {16000, {}},
          {16000, {"g"}},
          {21600, {}},
          {400000, {"g"}},
          {408000, {}}},
         true},
    };
    // Case 1: holds of 2000, 8000 and 8000 ms leave 2000; the hold from 21000 uses it up at 23000,
    // so the stall at 24000 gets no State, only presence. Case 2: g, g2 and g3 share one uid and
    // spend 8000 + 8000 + 4000. Case 3: the host still holds a full 8000 ms from 21000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoomTimings timings;
        timings.hold_limit_ms = 8000;
        timings.stall_hold_grace_ms = 0;
        timings.hold_budget_ms = 20000;
        timings.hold_regain = c.regain;
        ClientIdOwners client_ids;
        RoomEngine room{RoomRules{"group", kHost.uid}, PlaybackState{}, timings, client_ids};
        room.handle(1, kHost, Hello{1, "h", 0}, 0);
        room.handle(2, kGuest, Hello{1, "g", 0}, 0);
        // The content's base is read from the room, so it is current.
        room.handle(1, kHost, IntentContent{film(), room.playback().version, 0, true}, 0);
        std::vector<Held> states;
        for (const auto& step : c.steps) {
            const MemberIdentity& who = step.who == 1 ? kHost : kGuest;
            double at = step.at;
            Effects fx;
            switch (step.what) {
                case S::Stall:
                    fx = room.handle(step.who, who, ReportBuffer{true, 0}, at);
                    break;
                case S::Ready:
                    fx = room.handle(step.who, who, ReportBuffer{false, 0}, at);
                    break;
                case S::Leave:
                    fx = room.leave(step.who, at);
                    break;
                case S::Join:
                    fx = room.handle(step.who, who, Hello{1, step.client_id, 0}, at);
                    break;
                case S::Expire:
                    // An Expire step needs a pending deadline and runs exactly at it.
                    ASSERT_TRUE(room.next_deadline());
                    at = *room.next_deadline();
                    fx = room.expire(at);
                    break;
            }
            for (const auto& d : fx.deliveries)
                if (const auto* s = std::get_if<State>(&d.message)) states.push_back({at, s->playback.waitingFor});
        }
        // Case 4: with regain 0.1 the hold from 16000 lasts 5600 ms to 21600, 1600 ms longer than
        // the 4000 a zero regain would leave; by 400000 a full 8000 ms hold is back.
        ASSERT_EQ(states.size(), c.states.size());
        for (std::size_t i = 0; i < states.size(); ++i) {
            EXPECT_NEAR(states[i].at, c.states[i].at, 1e-6) << "state " << i;
            EXPECT_EQ(states[i].waiting_for, c.states[i].waiting_for) << "state " << i;
        }
        // Every case ends with no hold pending.
        EXPECT_FALSE(room.next_deadline());
        // The guest's connection joined last, so back() is its latest place in the room.
        EXPECT_EQ(room.participants().back().buffering, c.guest_buffering);
    }
}

}  // namespace
}  // namespace ruvo::room
