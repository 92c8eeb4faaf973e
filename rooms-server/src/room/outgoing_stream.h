#pragma once
// A member's TCP socket as its WebSocket stream sees it. Reads go straight to the socket. Every
// write, the room's frames and the WebSocket layer's own (the handshake's answer, pings, pongs,
// the close), goes into one buffer of outgoing bytes that the socket drains in order. A room's
// frame then costs one copy into that buffer and, while the member keeps up, one send, with
// nothing allocated and no asynchronous operation per frame. Inside a SendBatch the send waits
// for the batch, which writes every member's frame in one system call.

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo::room {

class OutgoingStream {
public:
    using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type>;
    using executor_type = Socket::executor_type;
    using next_layer_type = Socket;

    explicit OutgoingStream(Socket&& socket) : socket_(std::move(socket)) {}

    executor_type get_executor() noexcept { return socket_.get_executor(); }
    Socket& next_layer() { return socket_; }
    const Socket& next_layer() const { return socket_; }

    // `on_full` is called when the socket takes no more for now: its owner waits until the
    // socket is writable again and then calls resume().
    void start(std::function<void()> on_full);
    void resume();

    // One unfragmented text frame whose payload is `pieces`, one after the other.
    void write_text(std::initializer_list<std::string_view> pieces);
    // What is not yet written: bytes, and the room's frames among them.
    std::size_t waiting_bytes() const { return out_.size() - sent_; }
    std::size_t waiting_frames() const { return frame_ends_.size() - frames_sent_; }
    // Closes the socket, dropping what waits.
    void drop();

    // For SendBatch: the bytes the batch sends, and what came of it (bytes written, or a
    // negated errno; 0 when the batch wrote nothing and the stream is to write by itself).
    int native_handle() { return socket_.native_handle(); }
    std::string_view unsent() const { return std::string_view(out_).substr(sent_); }
    bool in_batch() const { return in_batch_; }
    bool sendable() const { return !full_ && !error_ && sent_ < out_.size(); }
    void batch_sent(int result);

    template <class MutableBuffers, class ReadHandler>
    auto async_read_some(const MutableBuffers& buffers, ReadHandler&& handler) {
        return socket_.async_read_some(buffers, std::forward<ReadHandler>(handler));
    }

    // The WebSocket layer's writes: taken whole at once, so that none of its frames is ever cut
    // by another; it hears of them as written once they wait in order.
    template <class ConstBuffers, class WriteHandler>
    auto async_write_some(const ConstBuffers& buffers, WriteHandler&& handler) {
        return boost::asio::async_initiate<WriteHandler, void(boost::system::error_code, std::size_t)>(
            [this](auto&& done, const ConstBuffers& pieces) {
                std::size_t taken = 0;
                if (!error_) {
                    for (auto it = boost::asio::buffer_sequence_begin(pieces);
                         it != boost::asio::buffer_sequence_end(pieces); ++it) {
                        boost::asio::const_buffer piece(*it);
                        out_.append(static_cast<const char*>(piece.data()), piece.size());
                        taken += piece.size();
                    }
                    flush();
                }
                boost::asio::post(socket_.get_executor(),
                                  boost::beast::bind_front_handler(std::move(done), error_, taken));
            },
            handler, buffers);
    }

private:
    // Writes what waits, now or with the batch open on this thread.
    void flush();
    void send_now();
    void advance(std::size_t written);
    // Forgets what is written, and gives back the memory of a drained long backlog.
    void tidy();

    Socket socket_;
    std::function<void()> on_full_;
    std::string out_;
    std::size_t sent_ = 0;
    // Where each of the room's frames ends in out_, the first frames_sent_ of them written.
    std::vector<std::size_t> frame_ends_;
    std::size_t frames_sent_ = 0;
    bool full_ = false;
    bool in_batch_ = false;
    boost::system::error_code error_;
};

// The WebSocket layer ends a connection the way it ends a plain TCP socket's; a close frame
// that a full socket had not taken yet goes with it.
template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, OutgoingStream& stream, TeardownHandler&& handler) {
    boost::beast::websocket::async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace ruvo::room
