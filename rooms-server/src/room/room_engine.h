#pragma once
// One room's members and playback state, free of sockets and clocks: every call gets the
// present server instant and answers the frames to deliver. The caller runs all calls of one
// room in sequence (one strand per room).

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client_id_owners.h"
#include "protocol.h"

namespace ruvo::room {

using ConnId = std::uint64_t;

struct RoomRules {
    std::string mode;      // "group": only the host chooses the content; "intimate": everyone
    std::string host_uid;  // the room's owner
};

// How long a member must stay stalled before the room waits for it, in ms. Seeks report short
// stalls (the streaming player any seek while playing, the page's video one over 300 ms): held
// at once, the room would stop everyone for each, and the seeks back to the held position
// would report stalls of their own. A second covers a seek that lands slowly.
inline constexpr double kStallHoldGraceMs = 1000;

// Members start and stop playing when a state reaches them, each one its own delay later, and a
// player needs a moment to start. A state that starts the room is anchored this far in the
// future on top of the members' delay, in ms; never more than kMaxLeadMs ahead in all.
inline constexpr double kStartAllowanceMs = 30;
inline constexpr double kMaxLeadMs = 250;

struct RoomTimings {
    double hold_limit_ms = 10000;   // the longest one stall may hold the room
    double empty_pause_ms = 30000;  // an empty room pauses after this long
    double stall_hold_grace_ms = kStallHoldGraceMs;
    // Each user may hold the room this long in all, in ms, and regains this many ms of it per ms
    // that passes: a member who stalls again and again then holds the room a sixth of the time
    // at most, while an occasional stall is still waited for in full.
    double hold_budget_ms = 20000;
    double hold_regain = 1.0 / 6;
};

struct MemberIdentity {
    std::string uid;
    std::string name;
};

struct Delivery {
    enum class To { One, All, AllBut };
    To to;
    ConnId conn = 0;  // the one recipient, or the member left out
    ServerMessage message;
};

struct Effects {
    std::vector<Delivery> deliveries;
    std::vector<ConnId> disconnect;  // connections the room lets go
};

// Texts of "error" frames sent by the room.
inline constexpr const char* kHelloFirst = "Apresente-se antes (hello).";
inline constexpr const char* kUnsupportedProtocol = "Versão do protocolo não suportada.";
inline constexpr const char* kClientIdTaken = "Esse clientId já está na sala.";
inline constexpr const char* kClientIdChanged = "O clientId não pode mudar na mesma conexão.";
inline constexpr const char* kEmptyChat = "Mensagem vazia.";

class RoomEngine {
public:
    // `client_ids` is shared with the other rooms and outlives this one.
    RoomEngine(RoomRules rules, PlaybackState initial, RoomTimings timings, ClientIdOwners& client_ids);

    // A frame from connection `conn`, whose account is `who`. "hello" makes it a member.
    Effects handle(ConnId conn, const MemberIdentity& who, const ClientMessage& m, double now);
    // The connection closed; a member leaves the room.
    Effects leave(ConnId conn, double now);
    // The one-way delay to the member on `conn`, as its connection measured it, in ms.
    void measured_delay(ConnId conn, double ms);
    // Ends the holds and the empty-room grace that are due at `now`.
    Effects expire(double now);

    // The earliest instant at which expire() has something to do.
    std::optional<double> next_deadline() const;

    const PlaybackState& playback() const { return playback_; }
    std::vector<Participant> participants() const;
    bool has_member(ConnId conn) const;
    // Empty, and done with everything it does when it empties: it may be put away.
    bool dormant() const { return members_.empty() && !empty_since_; }

private:
    struct Member {
        ConnId conn;
        std::string client_id;
        std::string uid;
        std::string name;
        bool buffering = false;
        std::optional<double> hold_from;   // set while stalled and not yet waited for
        std::optional<double> hold_until;  // set while the room waits for this member
        std::optional<double> delay_ms;    // one way, once measured
    };

    Effects join(ConnId conn, const MemberIdentity& who, const Hello& h);
    Effects intent(Member& m, const ClientMessage& msg, double now);
    Effects chat(Member& m, const ChatSend& c);
    Effects buffer(Member& m, const ReportBuffer& r, double now);

    Member* find(ConnId conn);
    Membership membership_of(const Member& m) const;
    bool may_choose_content(const Member& m) const;
    double clamp_media(double t) const;
    // Anchors the state at the present position, so that a change of hold moves nobody.
    void reanchor(double now);
    void drop_hold(const std::string& client_id);
    // Midway between the nearest and the farthest member's delay, in ms; none before one is known.
    std::optional<double> members_delay_ms() const;
    // After a change between holding and moving: anchors the state where the members will be
    // once it reached them. A stop lands their delay further on; a start is anchored ahead.
    void anchor_for_members(bool was_holding);
    // The room starts waiting for `m`, from where it stands at `now`, as long as its user's
    // budget allows; none when the budget is spent and the stall is only shown.
    std::optional<State> start_hold(Member& m, double now);
    // The room stops waiting for `m` at `now`; what the hold did not use goes back to the budget.
    void end_hold(Member& m, double now);
    // The hold `uid` has left at `now`, in ms, with what it regained since last seen.
    double& hold_budget(const std::string& uid, double now);
    // Forgets the budgets that are full again of users no longer in the room.
    void forget_full_budgets(double now);
    State next_state(std::optional<StateCause> cause);
    Delivery presence() const;

    RoomRules rules_;
    RoomTimings timings_;
    ClientIdOwners* client_ids_;
    PlaybackState playback_;
    std::vector<Member> members_;  // in order of arrival
    std::optional<double> empty_since_;
    // By uid, so that a user's other pages and later sockets share one budget.
    struct HoldBudget {
        double ms;
        double at;
    };
    std::unordered_map<std::string, HoldBudget> hold_budgets_;
};

}  // namespace ruvo::room
