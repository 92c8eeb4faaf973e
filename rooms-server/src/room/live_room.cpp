/*
 * Runs one room on its io_context. Sockets attach after their handshake, their messages go to the
 * RoomEngine, and the Effects it returns become encoded frames for members and closes of sockets.
 * After each change the room saves playback if its version moved, republishes its listing under a
 * mutex, re-arms its one timer for the engine's next deadline, and hands itself to on_idle once
 * nothing is left. Calls made from other threads are posted onto the context before they touch the
 * room.
 */
#include "room/live_room.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>

#include "room/saved_playback.h"
#include "room/send_batch.h"
#include "room/ws_session.h"
#include "wall_clock.h"

namespace ruvo::room {

namespace net = boost::asio;

namespace {

// WebSocket close code for a connection the room let go (a greeting it refused, or a socket
// replaced by the same page's newer one).
constexpr std::uint16_t kClosePolicy = 1008;

}  // namespace

// saved_version_ starts at the loaded version, so an unchanged room is never saved again.
LiveRoom::LiveRoom(net::io_context& context, std::string code, RoomEngine engine, PlaybackSaver& saver, OnIdle on_idle)
    : context_(context),
      code_(std::move(code)),
      engine_(std::move(engine)),
      saver_(saver),
      on_idle_(std::move(on_idle)),
      timer_(context),
      saved_version_(engine_.playback().version) {
    // Until publish_snapshot runs, the listing holds only the code and no people.
    snapshot_.code = code_;
}

void LiveRoom::arrived() {
    // With no handshake pending, no recorded refusal can still apply, so the map is emptied.
    if (--arriving_ == 0) refused_arrivals_.clear();
}

void LiveRoom::arrival_failed() {
    // Posted so that the decrement and the idle check run on the room's thread, never between
    // attach's own steps.
    net::post(context_, [self = shared_from_this()] {
        self->arrived();
        self->put_away_if_idle();
    });
}

void LiveRoom::close_user(std::string uid, std::uint16_t code) {
    net::post(context_, [self = shared_from_this(), uid = std::move(uid), code] {
        for (auto& [conn, attached] : self->sessions_)
            if (attached.who.uid == uid) close(attached, code);
        // A connection of the user may be in its handshake: it must not join once it is done.
        if (self->arriving_ > 0) self->refused_arrivals_[uid] = code;
    });
}

void LiveRoom::close_all(std::uint16_t code) {
    net::post(context_, [self = shared_from_this(), code] {
        self->closed_ = true;
        self->timer_.cancel();
        for (auto& [conn, attached] : self->sessions_) close(attached, code);
    });
}

void LiveRoom::attach(const std::shared_ptr<WsSession>& session) {
    std::optional<std::uint16_t> refused;
    // The refusal is read before arrived(), which empties the map when this was the last pending
    // arrival.
    if (auto it = refused_arrivals_.find(session->who().uid); it != refused_arrivals_.end()) refused = it->second;
    arrived();
    if (closed_) return session->close(rooms::kCloseRemoved);
    if (refused) return session->close(*refused);
    const auto same_user = std::count_if(sessions_.begin(), sessions_.end(),
                                         [&](const auto& entry) { return entry.second.who.uid == session->who().uid; });
    // With sockets_per_user at 2 and two sockets of this uid attached, a third is closed and never
    // added.
    if (static_cast<std::size_t>(same_user) >= session->limits().sockets_per_user) {
        return session->close(kCloseTooManySockets, kTooManySocketsReason);
    }
    sessions_.emplace(session->id(), Attached{session, session->who()});
}

void LiveRoom::receive(ConnId conn, const ClientMessage& message) {
    auto it = sessions_.find(conn);
    // A connection the room no longer holds, or a closed room, drops the message.
    if (it == sessions_.end() || closed_) return;
    apply(engine_.handle(conn, it->second.who, message, steady_now_ms()));
    // The public list shows who is in and what they watch: only a greeting or a new content
    // changes that, not the seeks, pauses and chat that make most of a room's traffic.
    after_change(std::holds_alternative<Hello>(message) || std::holds_alternative<IntentContent>(message));
}

void LiveRoom::detach(ConnId conn) {
    sessions_.erase(conn);
    apply(engine_.leave(conn, steady_now_ms()));
    after_change(true);
}

void LiveRoom::apply(Effects fx) {
    {
        // The members' sockets are written together once every frame is in place.
        SendBatch batch;
        deliver(fx.deliveries);
    }
    // Disconnects run only after every delivery of the same Effects has been handed out.
    for (ConnId conn : fx.disconnect)
        if (auto it = sessions_.find(conn); it != sessions_.end()) close(it->second, kClosePolicy);
}

void LiveRoom::deliver(const std::vector<Delivery>& deliveries) {
    // Encode each frame once; every member's connection adds its own seq.
    for (const auto& d : deliveries) {
        const EncodedFrame frame = encode(d.message);
        if (d.to == Delivery::To::One) {
            if (auto it = sessions_.find(d.conn); it != sessions_.end()) send_to(it->second, frame);
            continue;
        }
        // Broadcasts reach only connections the engine counts as members, so a socket that has not
        // greeted gets none; To::One skips that check.
        for (auto& [conn, attached] : sessions_) {
            if (d.to == Delivery::To::AllBut && conn == d.conn) continue;
            if (engine_.has_member(conn)) send_to(attached, frame);
        }
    }
}

void LiveRoom::send_to(const Attached& a, const EncodedFrame& frame) {
    // A session that has ended fails lock() and is skipped.
    if (auto session = a.session.lock()) session->deliver(frame);
}

void LiveRoom::close(const Attached& a, std::uint16_t code) {
    if (auto session = a.session.lock()) session->close(code);
}

void LiveRoom::after_change(bool listing_changed) {
    if (closed_) return;
    const PlaybackState& p = engine_.playback();
    // Loaded at version 5, a seek to 6 saves once; a chat that leaves 6 saves nothing.
    if (p.version != saved_version_) {
        saved_version_ = p.version;
        saver_.save(code_, p.version, save_playback_text(p, steady_now_ms(), rooms::wall_now_ms()));
    }
    if (listing_changed) publish_snapshot();
    schedule_expiry();
    put_away_if_idle();
}

void LiveRoom::schedule_expiry() {
    auto deadline = engine_.next_deadline();
    // An unchanged deadline keeps the wait already pending.
    if (deadline == timer_deadline_) return;
    timer_deadline_ = deadline;
    if (!deadline) {
        timer_.cancel();
        return;
    }
    using namespace std::chrono;
    // expires_at cancels any earlier wait, which then completes with an error and returns early.
    timer_.expires_at(
        steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double, std::milli>(*deadline))));
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (ec || self->closed_) return;
        // Cleared so that the following schedule_expiry re-arms even when the engine reports the
        // same deadline again.
        self->timer_deadline_.reset();
        self->apply(self->engine_.expire(steady_now_ms()));
        self->after_change(false);
    });
}

void LiveRoom::put_away_if_idle() {
    // A room that is still waiting for a handshake, or whose engine has work left, is kept.
    if (sessions_.empty() && arriving_ == 0 && engine_.dormant() && on_idle_) on_idle_(shared_from_this());
}

void LiveRoom::publish_snapshot() {
    rooms::LiveRoomSummary s;
    s.code = code_;
    for (const auto& p : engine_.participants()) s.people.push_back(p.name);
    s.count = static_cast<int>(s.people.size());
    if (const auto& c = engine_.playback().content) {
        s.content_title = c->title;
        s.provider = c->provider;
        s.art = c->art.value_or("");
    }
    // The summary is built without the lock and only swapped in under it, so snapshot() on another
    // thread always copies a whole one.
    std::lock_guard lock(snapshot_mutex_);
    snapshot_ = std::move(s);
}

rooms::LiveRoomSummary LiveRoom::snapshot() const {
    std::lock_guard lock(snapshot_mutex_);
    return snapshot_;
}

}  // namespace ruvo::room
