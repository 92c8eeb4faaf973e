#include "room/ws_session.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "fail.h"
#include "room/live_room.h"

namespace ruvo::room {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;

namespace {

// The delay to a member is half its shortest round trip among the latest few. A few probes
// soon after the welcome, then one now and then: a path's delay changes slowly.
constexpr int kQuickProbes = 4;
constexpr auto kQuickProbeEvery = std::chrono::seconds(1);
constexpr auto kProbeEvery = std::chrono::seconds(15);
constexpr std::size_t kRoundTripsKept = 8;
constexpr std::string_view kProbePayload = "rtt";

}  // namespace

double steady_now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

WsSession::WsSession(Socket&& socket, ConnId id, MemberIdentity who, std::shared_ptr<LiveRoom> room,
                     const ConnectionLimits& limits)
    : ws_(std::move(socket)),
      id_(id),
      who_(std::move(who)),
      room_(std::move(room)),
      limits_(limits),
      hello_timer_(ws_.get_executor()),
      tokens_(limits.frame_burst),
      tokens_at_ms_(steady_now_ms()),
      probe_timer_(ws_.get_executor()) {}

void WsSession::start(http::request<http::string_body> upgrade) {
    net::post(ws_.get_executor(),
              [self = shared_from_this(), upgrade = std::move(upgrade)]() mutable { self->run(std::move(upgrade)); });
}

void WsSession::run(http::request<http::string_body> upgrade) {
    beast::error_code ignored;
    ws_.next_layer().next_layer().set_option(net::ip::tcp::no_delay(true), ignored);
    // Called while this session runs one of its own steps, never after it is gone.
    ws_.next_layer().start([this] { await_writable(); });
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(15);
    timeouts.idle_timeout = limits_.idle_timeout;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(limits_.max_frame_bytes);
    ws_.text(true);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "ruvo-rooms"); }));
    // The stream and its callback live and die with this session.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::pong && payload == kProbePayload && probe_sent_ms_ >= 0)
            on_probe_answer(steady_now_ms());
    });
    // The request must outlive the handshake: keep it with the operation.
    auto req = std::make_shared<http::request<http::string_body>>(std::move(upgrade));
    ws_.async_accept(*req, [self = shared_from_this(), req](beast::error_code ec) { self->on_accept(ec); });
}

void WsSession::on_accept(beast::error_code ec) {
    if (ec) {
        room_->arrival_failed();
        return rooms::fail(ec, "websocket accept");
    }
    room_->attach(shared_from_this());
    await_hello();
    read_next();
}

// A socket that never joins would hold its connection and its room for nothing.
void WsSession::await_hello() {
    hello_timer_.expires_after(limits_.hello_timeout);
    hello_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec && !self->welcomed_) self->close(kCloseNoHello, kNoHelloReason);
    });
}

void WsSession::read_next() {
    ws_.async_read(buffer_, beast::bind_front_handler(&WsSession::on_read, shared_from_this()));
}

void WsSession::on_read(beast::error_code ec, std::size_t) {
    if (ec) {
        hello_timer_.cancel();
        probe_timer_.cancel();
        if (!left_) {
            left_ = true;
            room_->detach(id_);
        }
        return rooms::fail(ec, "websocket read");
    }
    // A session being closed speaks for nobody any more: a greeting read after a removal must not
    // bring the removed member back in. Reading goes on for the other end's answer to the close.
    if (close_ || closing_) {
        buffer_.consume(buffer_.size());
        return read_next();
    }
    const double arrived = steady_now_ms();
    const Pace p = pace(arrived);
    if (p == Pace::Flood) {
        close(kCloseFlooded, kFloodedReason);
    } else {
        handle_frame(arrived, p);
    }
    buffer_.consume(buffer_.size());
    read_next();
}

void WsSession::handle_frame(double arrived_ms, Pace pace) {
    if (pace == Pace::Over && !ws_.got_text()) return;
    if (!ws_.got_text()) return deliver(encode(Error{kMalformedFrame}));
    auto data = buffer_.cdata();
    auto d = decode_client_frame(std::string_view(static_cast<const char*>(data.data()), data.size()));
    if (!d) {
        if (pace == Pace::Over) return;
        return deliver(encode(Error{d.error()}));
    }
    if (const auto* ping = std::get_if<ClockPing>(&d.value())) {
        return deliver(EncodedFrame{encode_pong(ping->c0, arrived_ms, steady_now_ms()), {}, false});
    }
    if (pace == Pace::Over) return;
    room_->receive(id_, std::move(d).value());
    if (!welcomed_ && room_->has_member(id_)) {
        welcomed_ = true;
        hello_timer_.cancel();
        probe();
    }
}

void WsSession::probe() {
    if (close_ || closing_) return;
    // One ping at a time: one still on its way out (behind a slow reader's frames) is waited for.
    if (!pinging_) {
        pinging_ = true;
        probe_sent_ms_ = steady_now_ms();
        ++probes_sent_;
        ws_.async_ping(websocket::ping_data(kProbePayload.data()), [self = shared_from_this()](beast::error_code ec) {
            self->pinging_ = false;
            if (ec) self->probe_sent_ms_ = -1;
        });
    }
    probe_timer_.expires_after(probes_sent_ < kQuickProbes ? kQuickProbeEvery : kProbeEvery);
    probe_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec) return;
        self->probe_sent_ms_ = -1;  // an answer that never came counts for nothing
        self->probe();
    });
}

void WsSession::on_probe_answer(double now_ms) {
    round_trips_ms_.push_back(now_ms - probe_sent_ms_);
    probe_sent_ms_ = -1;
    if (round_trips_ms_.size() > kRoundTripsKept) round_trips_ms_.pop_front();
    room_->measured_delay(id_, *std::min_element(round_trips_ms_.begin(), round_trips_ms_.end()) / 2);
}

// A token bucket. Over the rate, frames are dropped and the member hears about it once; a ping
// is still answered, as every ping must be. A member that goes on for another burst's worth
// is flooding: its socket is closed.
WsSession::Pace WsSession::pace(double now_ms) {
    tokens_ = std::min(limits_.frame_burst, tokens_ + (now_ms - tokens_at_ms_) / 1000 * limits_.frames_per_second);
    tokens_at_ms_ = now_ms;
    tokens_ -= 1;
    if (tokens_ >= 0) {
        rate_warned_ = false;
        return Pace::Within;
    }
    if (tokens_ < -limits_.frame_burst) return Pace::Flood;
    if (!rate_warned_) {
        rate_warned_ = true;
        deliver(encode(Error{kTooManyFrames}));
    }
    return Pace::Over;
}

void WsSession::close(std::uint16_t code, const char* reason) {
    if (close_ || closing_) return;
    close_.emplace(code);
    close_->reason = reason;
    if (ws_.next_layer().waiting_bytes() == 0) start_close();
}

void WsSession::deliver(const EncodedFrame& frame) {
    if (close_ || closing_ || !ws_.is_open()) return;
    OutgoingStream& out = ws_.next_layer();
    const std::size_t bytes = frame.head.size() + frame.tail.size();
    if (out.waiting_frames() >= limits_.max_queued_frames || out.waiting_bytes() + bytes > limits_.max_queued_bytes) {
        // It does not read what the room sends: drop it; it will come back with a new ticket.
        out.drop();
        closing_ = true;
        return;
    }
    if (!frame.sequenced) return out.write_text({frame.head});
    std::array<char, 20> seq;
    const auto end = std::to_chars(seq.data(), seq.data() + seq.size(), ++seq_).ptr;
    out.write_text({frame.head, std::string_view(seq.data(), static_cast<std::size_t>(end - seq.data())), frame.tail});
}

void WsSession::await_writable() {
    ws_.next_layer().next_layer().async_wait(net::socket_base::wait_write,
                                             [self = shared_from_this()](beast::error_code ec) {
                                                 if (ec) return;  // the socket closed
                                                 OutgoingStream& out = self->ws_.next_layer();
                                                 out.resume();
                                                 if (self->close_ && !self->closing_ && out.waiting_bytes() == 0)
                                                     self->start_close();
                                             });
}

void WsSession::start_close() {
    closing_ = true;
    probe_timer_.cancel();
    ws_.async_close(*close_, [self = shared_from_this()](beast::error_code ec) {
        if (ec) rooms::fail(ec, "websocket close");
    });
}

}  // namespace ruvo::room
