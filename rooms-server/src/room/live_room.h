#pragma once
// A room with people in it: its engine and its sockets, all on one strand. Every public
// member is thread-safe and returns at once; the work runs on the room's strand.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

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
    using Strand = boost::asio::strand<boost::asio::any_io_executor>;
    // Called on the room's strand when the room has nobody and nothing left to do.
    using OnIdle = std::function<void(const std::shared_ptr<LiveRoom>&)>;

    LiveRoom(Strand strand, std::string code, RoomEngine engine, PlaybackSaver& saver, OnIdle on_idle);

    // The hub hands a new connection to this room: the room is not put away until it arrives
    // (attach) or its handshake fails (arrival_failed). Called under the hub's lock.
    void expect_arrival() { ++arriving_; }
    int arriving() const { return arriving_; }
    void attach(std::shared_ptr<WsSession> session);
    void arrival_failed();
    void receive(ConnId conn, ClientMessage message);
    void detach(ConnId conn);
    void close_user(std::string uid, std::uint16_t code);
    // The room is gone: close every socket and save nothing more.
    void close_all(std::uint16_t code);

    const std::string& code() const { return code_; }
    // What the public room list shows; empty people while nobody is in.
    rooms::LiveRoom snapshot() const;

private:
    void apply(Effects fx);
    void after_change();
    void put_away_if_idle();
    void schedule_expiry();
    void publish_snapshot();

    Strand strand_;
    std::string code_;
    RoomEngine engine_;
    PlaybackSaver& saver_;
    OnIdle on_idle_;
    boost::asio::steady_timer timer_;
    std::optional<double> timer_deadline_;
    // Sockets are owned by their own operations; the room only reaches them while they live.
    struct Attached {
        std::weak_ptr<WsSession> session;
        MemberIdentity who;
    };
    void send_to(const Attached& a, const std::shared_ptr<const EncodedFrame>& frame);
    void close(const Attached& a, std::uint16_t code);
    std::unordered_map<ConnId, Attached> sessions_;
    std::uint64_t saved_version_;
    bool closed_ = false;
    std::atomic<int> arriving_{0};

    mutable std::mutex snapshot_mutex_;
    rooms::LiveRoom snapshot_;
};

}  // namespace ruvo::room
