#pragma once
// One member's WebSocket: reads frames, answers clock pings itself, hands everything else to
// its room, and writes what the room sends in order, behind it whatever the socket did not take
// yet (see OutgoingStream). It lives on its room's thread.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "room/connection_limits.h"
#include "room/frame_codec.h"
#include "room/outgoing_stream.h"
#include "room/room_engine.h"

namespace ruvo::room {

class LiveRoom;

inline constexpr const char* kTooManyFrames = "Muitas mensagens; espere um pouco.";
// WebSocket close code and reason for a member that goes on sending far beyond its rate.
inline constexpr std::uint16_t kCloseFlooded = 1008;
inline constexpr const char* kFloodedReason = "too many frames";
// WebSocket close code and reason for a socket that did not join its room in time.
inline constexpr std::uint16_t kCloseNoHello = 1008;
inline constexpr const char* kNoHelloReason = "hello expected";
// WebSocket close code and reason for a socket beyond its user's number in one room.
inline constexpr std::uint16_t kCloseTooManySockets = 1008;
inline constexpr const char* kTooManySocketsReason = "too many sockets";

// Milliseconds of the server's steady clock: the clock of pongs and of anchorServerTime.
double steady_now_ms();

class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    using Socket = OutgoingStream::Socket;

    // `socket` belongs to the room's io_context.
    WsSession(Socket&& socket, ConnId id, MemberIdentity who, std::shared_ptr<LiveRoom> room,
              const ConnectionLimits& limits);

    // Any thread: answers the upgrade request on the room's thread and starts reading.
    void start(boost::beast::http::request<boost::beast::http::string_body> upgrade);

    // The room's thread only. Queues a frame; a sequenced frame gets the connection's next seq.
    void deliver(const EncodedFrame& frame);
    // The room's thread only. Closes with `code` once the frames queued before are written.
    void close(std::uint16_t code, const char* reason = "");

    ConnId id() const { return id_; }
    const MemberIdentity& who() const { return who_; }
    const ConnectionLimits& limits() const { return limits_; }

private:
    void run(boost::beast::http::request<boost::beast::http::string_body> upgrade);
    void on_accept(boost::beast::error_code ec);
    void read_next();
    void on_read(boost::beast::error_code ec, std::size_t bytes);
    void await_hello();
    enum class Pace { Within, Over, Flood };
    void handle_frame(double arrived_ms, Pace pace);
    Pace pace(double now_ms);
    // The socket took no more: waits until it takes more again.
    void await_writable();
    // Measures the delay to the member by WebSocket pings (the browser answers them itself).
    void probe();
    void on_probe_answer(double now_ms);
    void start_close();

    boost::beast::websocket::stream<OutgoingStream> ws_;
    boost::beast::flat_buffer buffer_;
    ConnId id_;
    MemberIdentity who_;
    std::shared_ptr<LiveRoom> room_;
    ConnectionLimits limits_;

    std::uint64_t seq_ = 0;
    // Asked for; sent once the frames before it are written.
    std::optional<boost::beast::websocket::close_reason> close_;
    bool closing_ = false;
    bool left_ = false;
    boost::asio::steady_timer hello_timer_;
    bool welcomed_ = false;

    double tokens_;
    double tokens_at_ms_;
    bool rate_warned_ = false;

    boost::asio::steady_timer probe_timer_;
    int probes_sent_ = 0;
    bool pinging_ = false;
    double probe_sent_ms_ = -1;          // while a probe's answer is awaited
    std::deque<double> round_trips_ms_;  // the latest few
};

}  // namespace ruvo::room
