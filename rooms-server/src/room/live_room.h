#pragma once
// A room with people in it: its engine and its sockets. A room and all its sockets live on one
// single-threaded io_context (the room's thread), so a broadcast never crosses threads and the
// room's state needs no lock: the thread is the room's strand.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "room/frame_codec.h"
#include "room/playback_saver.h"
#include "room/room_engine.h"
#include "room_gateway.h"

namespace ruvo::room {

class WsSession;

class LiveRoom : public std::enable_shared_from_this<LiveRoom> {
public:
    // Called on the room's thread when the room has nobody and nothing left to do.
    using OnIdle = std::function<void(const std::shared_ptr<LiveRoom>&)>;

    // `context` must be run by exactly one thread.
    LiveRoom(boost::asio::io_context& context, std::string code, RoomEngine engine, PlaybackSaver& saver,
             OnIdle on_idle);

    boost::asio::io_context& context() { return context_; }
    const std::string& code() const { return code_; }

    // Any thread. The hub hands a new connection to this room: the room is not put away until
    // it arrives (attach) or its handshake fails (arrival_failed). Called under the hub's lock.
    void expect_arrival() { ++arriving_; }
    int arriving() const { return arriving_; }
    void arrival_failed();
    // Also refuses the user's connections still on their way in, when they arrive.
    void close_user(std::string uid, std::uint16_t code);
    // The room is gone: close every socket and save nothing more.
    void close_all(std::uint16_t code);
    // What the public room list shows; no people while nobody is in.
    rooms::LiveRoomSummary snapshot() const;

    // The room's thread only: called by the room's own sockets.
    void attach(const std::shared_ptr<WsSession>& session);
    bool has_member(ConnId conn) const { return engine_.has_member(conn); }
    void receive(ConnId conn, const ClientMessage& message);
    // The one-way delay to the member on `conn`, in ms.
    void measured_delay(ConnId conn, double ms) { engine_.measured_delay(conn, ms); }
    void detach(ConnId conn);

private:
    // Sockets are owned by their own operations; the room only reaches them while they live.
    struct Attached {
        std::weak_ptr<WsSession> session;
        MemberIdentity who;
    };

    void apply(Effects fx);
    void deliver(const std::vector<Delivery>& deliveries);
    // Saves and re-times the room after a change; `listing_changed`: what the room list shows too.
    void after_change(bool listing_changed);
    void put_away_if_idle();
    void arrived();
    void schedule_expiry();
    void publish_snapshot();
    static void send_to(const Attached& a, const EncodedFrame& frame);
    static void close(const Attached& a, std::uint16_t code);

    boost::asio::io_context& context_;
    std::string code_;
    RoomEngine engine_;
    PlaybackSaver& saver_;
    OnIdle on_idle_;
    boost::asio::steady_timer timer_;
    std::optional<double> timer_deadline_;
    std::unordered_map<ConnId, Attached> sessions_;
    std::uint64_t saved_version_;
    bool closed_ = false;
    std::atomic<int> arriving_{0};
    // Users whose sockets were closed while some connection was still arriving, with the close
    // code their arriving connections get. Emptied whenever no connection is arriving.
    std::unordered_map<std::string, std::uint16_t> refused_arrivals_;

    mutable std::mutex snapshot_mutex_;
    rooms::LiveRoomSummary snapshot_;
};

}  // namespace ruvo::room
