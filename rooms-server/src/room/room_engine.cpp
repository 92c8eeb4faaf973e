/*
 * Turns member frames, closed connections, delay measurements and timer ticks into changes to one
 * room's playback and the frames to send, doing no I/O itself. handle() passes a hello to join and
 * other frames to intent, chat or buffer; every change of playback goes through next_state, which
 * raises the version. A stall first sets a grace deadline; expire() turns due graces into holds
 * that put the member in waitingFor, and later ends them, each drawing on a budget kept per uid.
 * The caller should call expire() at next_deadline() for holds and the empty-room pause to happen.
 */
#include "room_engine.h"

#include <algorithm>

#include "chat_text.h"

namespace ruvo::room {

namespace {

Delivery to_one(ConnId conn, ServerMessage m) {
    return {Delivery::To::One, conn, std::move(m)};
}
Delivery to_all(ServerMessage m) {
    return {Delivery::To::All, 0, std::move(m)};
}

// The room stands still while paused or while waiting for anyone; expected_media_time freezes the
// position in the same two cases.
bool holds(const PlaybackState& p) {
    return p.paused || !p.waitingFor.empty();
}

template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

}  // namespace

RoomEngine::RoomEngine(RoomRules rules, PlaybackState initial, RoomTimings timings, ClientIdOwners& client_ids)
    : rules_(std::move(rules)), timings_(timings), client_ids_(&client_ids), playback_(std::move(initial)) {}

// A non-hello frame from a connection that has not joined gets an error but stays connected. The
// generic lambda takes the four intent alternatives, since the others match their exact overloads
// first.
Effects RoomEngine::handle(ConnId conn, const MemberIdentity& who, const ClientMessage& msg, double now) {
    if (const auto* h = std::get_if<Hello>(&msg)) return join(conn, who, *h);
    Member* m = find(conn);
    if (!m) return {{to_one(conn, Error{kHelloFirst})}, {}};
    return std::visit(overloaded{
                          [](const ClockPing&) { return Effects{}; },  // answered by the connection itself
                          [&](const ChatSend& c) { return chat(*m, c); },
                          [&](const ReportBuffer& r) { return buffer(*m, r, now); },
                          [&](const auto&) { return intent(*m, msg, now); },
                      },
                      msg);
}

Effects RoomEngine::join(ConnId conn, const MemberIdentity& who, const Hello& h) {
    Effects fx;
    // A wrong protocol gets an error and the connection is dropped; the field is a double, so 1.0
    // matches.
    if (h.protocol != kProtocolVersion) {
        fx.deliveries.push_back(to_one(conn, Error{kUnsupportedProtocol}));
        fx.disconnect.push_back(conn);
        return fx;
    }
    if (Member* self = find(conn)) {
        // A second greeting on the same connection: the same answer as the first.
        if (self->client_id != h.clientId) {
            fx.deliveries.push_back(to_one(conn, Error{kClientIdChanged}));
            return fx;
        }
        fx.deliveries.push_back(to_one(conn, Welcome{playback_, membership_of(*self), participants()}));
        return fx;
    }
    auto same =
        std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.client_id == h.clientId; });
    // Every member's clientId is shown to the room: it stays with its user, so that nobody else
    // can take it up and keep that user's page out.
    if ((same != members_.end() && same->uid != who.uid) || !client_ids_->claim(h.clientId, who.uid)) {
        fx.deliveries.push_back(to_one(conn, Error{kClientIdTaken}));
        fx.disconnect.push_back(conn);
        return fx;
    }
    // The old socket is dropped and the member keeps its buffering, hold and delay; no presence
    // frame goes out for the swap.
    if (same != members_.end()) {
        // The same page came back on a new socket before the old one was seen to close:
        // the new socket takes the member's place, stall and hold included.
        fx.disconnect.push_back(same->conn);
        same->conn = conn;
        same->name = who.name;
        fx.deliveries.push_back(to_one(conn, Welcome{playback_, membership_of(*same), participants()}));
        return fx;
    }
    // A new member starts not buffering, with no hold and no delay; clearing empty_since_ stops
    // expire() from pausing the room.
    members_.push_back(Member{conn, h.clientId, who.uid, who.name, false, std::nullopt, std::nullopt, std::nullopt});
    empty_since_.reset();
    fx.deliveries.push_back(to_one(conn, Welcome{playback_, membership_of(members_.back()), participants()}));
    // Everyone else learns of the newcomer; its own welcome already lists the participants.
    fx.deliveries.push_back({Delivery::To::AllBut, conn, Presence{participants()}});
    return fx;
}

Effects RoomEngine::intent(Member& m, const ClientMessage& msg, double now) {
    // Taken before the change, so anchor_for_members can tell whether this intent started or
    // stopped the room.
    const bool was_holding = holds(playback_);
    // An intent made on an older state than the room's carries a position that is no longer
    // the room's: play and pause then keep the room's own position instead. The sender's
    // position left it one delay ago; a moving room has gone on since.
    auto position_for = [&](double at, std::uint64_t base) {
        // On a stale base the sent position is ignored. Otherwise, with the room moving, 80 ms of
        // delay and rate 1, at 42 s becomes 42.08 s.
        if (base != playback_.version) return expected_media_time(playback_, now);
        double travelled = was_holding ? 0 : m.delay_ms.value_or(0) / 1000 * playback_.rate;
        return clamp_media(at + travelled);
    };
    if (const auto* c = std::get_if<IntentContent>(&msg)) {
        if (!may_choose_content(m)) return {{to_one(m.conn, Denied{"permission"})}, {}};
        // Assigned before the position so that clamp_media bounds it by the new content's
        // duration.
        playback_.content = c->content;
        playback_.paused = !c->play.value_or(false);
        playback_.anchorMediaTime = clamp_media(c->at.value_or(0));
    } else if (const auto* p = std::get_if<IntentPlay>(&msg)) {
        playback_.anchorMediaTime = position_for(p->atMediaTime, p->baseVersion);
        playback_.paused = false;
    } else if (const auto* p = std::get_if<IntentPause>(&msg)) {
        playback_.anchorMediaTime = position_for(p->atMediaTime, p->baseVersion);
        playback_.paused = true;
    } else if (const auto* s = std::get_if<IntentSeek>(&msg)) {
        // A seek keeps the paused flag and is applied whatever its baseVersion.
        playback_.anchorMediaTime = clamp_media(s->toMediaTime);
    }
    // Every intent re-anchors at now; anchor_for_members may then push a start into the future.
    playback_.anchorServerTime = now;
    anchor_for_members(was_holding);
    // The sender gets its own state too, with the version raised by one.
    return {{to_all(next_state(StateCause{m.client_id, type_of(msg)}))}, {}};
}

Effects RoomEngine::chat(Member& m, const ChatSend& c) {
    std::string text = normalise_chat_text(c.text);
    // Text that normalises to nothing gets an error to the sender only.
    if (text.empty()) return {{to_one(m.conn, Error{kEmptyChat})}, {}};
    return {{to_all(Chat{m.client_id, std::move(text)})}, {}};
}

Effects RoomEngine::buffer(Member& m, const ReportBuffer& r, double now) {
    // A repeated report returns no frames at all, not even presence.
    if (m.buffering == r.stalled) return {};  // a repeated report changes nothing
    m.buffering = r.stalled;
    Effects fx;
    if (r.stalled) {
        // Shown as buffering at once; waited for only if the stall outlasts the grace.
        m.hold_from = now + timings_.stall_hold_grace_ms;
        if (*m.hold_from <= now) {
            if (auto held = start_hold(m, now)) fx.deliveries.push_back(to_all(std::move(*held)));
        }
    } else if (m.hold_from) {
        m.hold_from.reset();  // over within the grace: the room never stopped
    } else if (m.hold_until) {
        reanchor(now);
        end_hold(m, now);
        anchor_for_members(true);
        fx.deliveries.push_back(to_all(next_state(StateCause{m.client_id, "report.buffer"})));
    }
    // Every change of the buffering flag is shown to everyone, held or not.
    fx.deliveries.push_back(presence());
    return fx;
}

Effects RoomEngine::leave(ConnId conn, double now) {
    auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.conn == conn; });
    if (it == members_.end()) return {};
    Effects fx;
    const bool held = it->hold_until.has_value();
    // A held member is refunded and dropped from waitingFor before removal, so the room is no
    // longer waiting for someone absent.
    if (held) {
        reanchor(now);
        end_hold(*it, now);
    }
    members_.erase(it);
    // Runs after the erase so the leaving user counts as absent.
    forget_full_budgets(now);
    if (held) {
        anchor_for_members(true);
        // The version is raised even when nobody is left to receive the state.
        State s = next_state(std::nullopt);
        if (!members_.empty()) fx.deliveries.push_back(to_all(std::move(s)));
    }
    if (members_.empty()) {
        // The last member leaving starts the empty-room timer for expire().
        empty_since_ = now;
    } else {
        fx.deliveries.push_back(presence());
    }
    return fx;
}

Effects RoomEngine::expire(double now) {
    Effects fx;
    for (auto& m : members_) {
        if (!m.hold_from || *m.hold_from > now) continue;
        // start_hold clears hold_from even when the budget is spent, so each grace is acted on
        // once.
        if (auto held = start_hold(m, now)) fx.deliveries.push_back(to_all(std::move(*held)));
    }
    bool due = std::any_of(members_.begin(), members_.end(),
                           [&](const Member& m) { return m.hold_until && *m.hold_until <= now; });
    // All holds due at now end under one re-anchor and one state frame.
    if (due) {
        reanchor(now);
        for (auto& m : members_) {
            // Still shown as buffering, no longer waited for.
            if (m.hold_until && *m.hold_until <= now) end_hold(m, now);
        }
        anchor_for_members(true);
        fx.deliveries.push_back(to_all(next_state(std::nullopt)));
    }
    if (members_.empty() && empty_since_ && now >= *empty_since_ + timings_.empty_pause_ms) {
        // Nobody is watching: stop the clock so that the room resumes where it was left.
        empty_since_.reset();
        if (!playback_.paused) {
            reanchor(now);
            playback_.paused = true;
            // The version is raised but no frame is sent, since nobody is present; with
            // empty_since_ cleared the room becomes dormant().
            next_state(std::nullopt);
        }
    }
    return fx;
}

// The earliest of every grace end, hold end and empty-room pause; none when nothing is pending.
std::optional<double> RoomEngine::next_deadline() const {
    std::optional<double> soonest;
    auto consider = [&](double t) {
        if (!soonest || t < *soonest) soonest = t;
    };
    for (const auto& m : members_) {
        if (m.hold_from) consider(*m.hold_from);
        if (m.hold_until) consider(*m.hold_until);
    }
    if (members_.empty() && empty_since_) consider(*empty_since_ + timings_.empty_pause_ms);
    return soonest;
}

std::vector<Participant> RoomEngine::participants() const {
    std::vector<Participant> out;
    out.reserve(members_.size());
    for (const auto& m : members_)
        out.push_back(
            Participant{m.client_id, m.uid, m.name, m.uid == rules_.host_uid ? "host" : "member", m.buffering});
    return out;
}

bool RoomEngine::has_member(ConnId conn) const {
    return std::any_of(members_.begin(), members_.end(), [&](const Member& m) { return m.conn == conn; });
}

RoomEngine::Member* RoomEngine::find(ConnId conn) {
    for (auto& m : members_)
        if (m.conn == conn) return &m;
    return nullptr;
}

bool RoomEngine::may_choose_content(const Member& m) const {
    // Any mode other than "group" lets every member choose content.
    return rules_.mode != "group" || m.uid == rules_.host_uid;
}

Membership RoomEngine::membership_of(const Member& m) const {
    Membership you;
    if (may_choose_content(m)) you.permissions.push_back("content");
    you.role = m.uid == rules_.host_uid ? "host" : "member";
    return you;
}

double RoomEngine::clamp_media(double t) const {
    double bound =
        playback_.content && playback_.content->durationSec ? *playback_.content->durationSec : kMaxMediaTime;
    return std::clamp(t, 0.0, bound);
}

void RoomEngine::reanchor(double now) {
    playback_.anchorMediaTime = expected_media_time(playback_, now);
    playback_.anchorServerTime = now;
}

void RoomEngine::measured_delay(ConnId conn, double ms) {
    if (Member* m = find(conn)) m->delay_ms = ms;
}

std::optional<double> RoomEngine::members_delay_ms() const {
    std::optional<double> nearest, farthest;
    for (const auto& m : members_) {
        if (!m.delay_ms) continue;
        // Delays of 40 and 120 ms give (40 + 120) / 2 = 80 ms.
        nearest = std::min(nearest.value_or(*m.delay_ms), *m.delay_ms);
        farthest = std::max(farthest.value_or(*m.delay_ms), *m.delay_ms);
    }
    if (!nearest) return std::nullopt;
    return (*nearest + *farthest) / 2;
}

void RoomEngine::anchor_for_members(bool was_holding) {
    const auto delay = members_delay_ms();
    // Acts only once a delay is known and the change actually switched between holding and moving.
    if (!delay || was_holding == holds(playback_)) return;
    if (holds(playback_))
        playback_.anchorMediaTime = clamp_media(playback_.anchorMediaTime + *delay / 1000 * playback_.rate);
    else
        playback_.anchorServerTime += std::min(kMaxLeadMs, *delay + kStartAllowanceMs);
}

void RoomEngine::drop_hold(const std::string& client_id) {
    auto& w = playback_.waitingFor;
    w.erase(std::remove(w.begin(), w.end(), client_id), w.end());
}

std::optional<State> RoomEngine::start_hold(Member& m, double now) {
    m.hold_from.reset();
    double& budget = hold_budget(m.uid, now);
    // With the limit at 10000 ms and 4000 ms left, the hold lasts 4000 ms and the budget drops to
    // 0; at 0 the stall is only shown.
    const double length = std::min(timings_.hold_limit_ms, budget);
    if (length <= 0) return std::nullopt;
    // Taken whole now, so that two pages of one user cannot both spend the same budget.
    budget -= length;
    const bool was_holding = holds(playback_);
    reanchor(now);
    m.hold_until = now + length;
    playback_.waitingFor.push_back(m.client_id);
    anchor_for_members(was_holding);
    return next_state(StateCause{m.client_id, "report.buffer"});
}

void RoomEngine::end_hold(Member& m, double now) {
    if (!m.hold_until) return;
    double& budget = hold_budget(m.uid, now);
    // A hold due at 9000 ms that ends at 6000 ms gives back 3000 ms, capped at the full budget.
    budget = std::min(timings_.hold_budget_ms, budget + std::max(0.0, *m.hold_until - now));
    m.hold_until.reset();
    drop_hold(m.client_id);
}

double& RoomEngine::hold_budget(const std::string& uid, double now) {
    // An unseen uid starts full. A known one regains the elapsed time times hold_regain: 6000 ms
    // at 1/6 gives 1000 ms, capped at the full budget.
    auto [it, added] = hold_budgets_.try_emplace(uid, HoldBudget{timings_.hold_budget_ms, now});
    HoldBudget& b = it->second;
    if (!added && now > b.at) {
        b.ms = std::min(timings_.hold_budget_ms, b.ms + (now - b.at) * timings_.hold_regain);
        b.at = now;
    }
    return b.ms;
}

void RoomEngine::forget_full_budgets(double now) {
    std::erase_if(hold_budgets_, [&](const auto& entry) {
        const HoldBudget& b = entry.second;
        const bool present =
            std::any_of(members_.begin(), members_.end(), [&](const Member& m) { return m.uid == entry.first; });
        // Budgets of present users are kept, and so are absent ones still refilling, so leaving
        // and rejoining does not reset a spent budget.
        return !present && b.ms + (now - b.at) * timings_.hold_regain >= timings_.hold_budget_ms;
    });
}

State RoomEngine::next_state(std::optional<StateCause> cause) {
    // Each state, delivered or not, raises the version, which pages echo as baseVersion to mark
    // their intents stale or current.
    ++playback_.version;
    return State{playback_, std::move(cause)};
}

Delivery RoomEngine::presence() const {
    return to_all(Presence{participants()});
}

}  // namespace ruvo::room
