/*
 * Queues WebSocket text frames and the WebSocket layer's raw bytes in one string, and drains that
 * string through a non-blocking socket, either directly or by joining the SendBatch open on this
 * thread. write_text builds a frame header and payload, and flush then chooses between the batch
 * and send_now; the batch reports back through batch_sent. sent_ marks the written prefix of out_,
 * and frame_ends_ records where each frame ends, so advance can count whole frames written. tidy
 * reclaims the written prefix, full_ stops sending until resume, and error_ stops it for good.
 */
#include "room/outgoing_stream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "room/send_batch.h"

namespace ruvo::room {

namespace net = boost::asio;

namespace {

// A buffer that held a long backlog gives its memory back once it is drained; written bytes
// before the unwritten ones are dropped once they are this many and more than half.
constexpr std::size_t kKeptCapacity = 64 * 1024;

}  // namespace

void OutgoingStream::start(std::function<void()> on_full) {
    on_full_ = std::move(on_full);
    boost::system::error_code ignored;
    // Non-blocking mode lets send_now see would_block instead of stalling the thread on a slow
    // peer; a failure to set it is discarded.
    socket_.non_blocking(true, ignored);
}

void OutgoingStream::resume() {
    // full_ must be cleared first, since flush and send_now send nothing while it is set.
    full_ = false;
    flush();
}

void OutgoingStream::write_text(std::initializer_list<std::string_view> pieces) {
    if (error_) return;
    std::uint64_t size = 0;
    for (auto piece : pieces) size += piece.size();
    // An unmasked text frame with the FIN bit: the length in 7 bits, or 16, or 64.
    std::array<char, 10> head{};
    std::size_t head_size = 2;
    head[0] = static_cast<char>(0x81);
    if (size < 126) {
        head[1] = static_cast<char>(size);
    } else if (size <= 0xFFFF) {
        head[1] = 126;
        head[2] = static_cast<char>(size >> 8);
        head[3] = static_cast<char>(size & 0xFF);
        head_size = 4;
    } else {
        head[1] = 127;
        for (int i = 0; i < 8; ++i) head[2 + i] = static_cast<char>(size >> (56 - 8 * i));
        head_size = 10;
    }
    out_.append(head.data(), head_size);
    for (auto piece : pieces) out_.append(piece);
    // Pushed after the payload is appended, so the entry is one past this frame's last byte;
    // advance compares it with sent_.
    frame_ends_.push_back(out_.size());
    flush();
}

void OutgoingStream::flush() {
    // While this stream already waits in a batch, new bytes go out with that batch's send or with
    // the send_now that batch_sent runs.
    if (in_batch_) return;
    if (SendBatch* batch = SendBatch::current(); batch && !full_ && !error_ && sent_ < out_.size()) {
        // add may refuse, and then the stream sends by itself.
        in_batch_ = batch->add(*this);
        if (in_batch_) return;
    }
    send_now();
}

void OutgoingStream::send_now() {
    while (!full_ && !error_ && sent_ < out_.size()) {
        boost::system::error_code ec;
        const std::size_t n = socket_.send(net::buffer(out_.data() + sent_, out_.size() - sent_), 0, ec);
        if (ec == net::error::would_block || ec == net::error::try_again) {
            full_ = true;
            if (on_full_) on_full_();
            break;
        }
        if (ec) {
            error_ = ec;
            break;
        }
        advance(n);
    }
    tidy();
}

void OutgoingStream::batch_sent(int result) {
    in_batch_ = false;
    if (error_) return;  // dropped meanwhile
    // The socket took nothing; sending waits for the owner's resume.
    if (result == -EAGAIN || result == -EWOULDBLOCK) {
        full_ = true;
        if (on_full_) on_full_();
        return tidy();
    }
    // -EINTR is not a failure: it falls through to send_now, which tries again.
    if (result < 0 && result != -EINTR) {
        error_ = boost::system::error_code(-result, boost::system::system_category());
        return tidy();
    }
    if (result > 0) advance(static_cast<std::size_t>(result));
    // What the socket did not take yet: now, or once it is writable again.
    send_now();
}

void OutgoingStream::advance(std::size_t written) {
    sent_ += written;
    while (frames_sent_ < frame_ends_.size() && frame_ends_[frames_sent_] <= sent_) ++frames_sent_;
}

void OutgoingStream::tidy() {
    if (error_ || sent_ == out_.size()) {
        out_.clear();
        sent_ = 0;
        frame_ends_.clear();
        frames_sent_ = 0;
        if (out_.capacity() > kKeptCapacity) {
            std::string().swap(out_);
            std::vector<std::size_t>().swap(frame_ends_);
        }
        return;
    }
    // Example: 70000 written of 100000 queued; 70000 is at least 65536 and more than 50000, so the
    // prefix is erased and every frame end drops by 70000.
    if (sent_ >= kKeptCapacity && sent_ > out_.size() / 2) {
        out_.erase(0, sent_);
        frame_ends_.erase(frame_ends_.begin(), frame_ends_.begin() + static_cast<std::ptrdiff_t>(frames_sent_));
        for (auto& end : frame_ends_) end -= sent_;
        frames_sent_ = 0;
        sent_ = 0;
    }
}

void OutgoingStream::drop() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    // With error_ set, write_text, flush and batch_sent do nothing more.
    error_ = net::error::operation_aborted;
    out_.clear();
    sent_ = 0;
    frame_ends_.clear();
    frames_sent_ = 0;
}

}  // namespace ruvo::room
