#include "room/send_batch.h"

#include <liburing.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "room/outgoing_stream.h"

namespace ruvo::room {

namespace {

// Sends handed to the kernel in one submission at most; a larger batch takes several.
constexpr unsigned kRingEntries = 256;

// One ring per thread that runs rooms, made when its first batch closes.
class Ring {
public:
    Ring() {
        if (io_uring_queue_init(kRingEntries, &ring_, 0) != 0) return;
        io_uring_probe* probe = io_uring_get_probe_ring(&ring_);
        ready_ = probe && io_uring_opcode_supported(probe, IORING_OP_SEND);
        if (probe) io_uring_free_probe(probe);
        if (!ready_) io_uring_queue_exit(&ring_);
    }
    ~Ring() {
        if (ready_) io_uring_queue_exit(&ring_);
    }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    bool ready() const { return ready_; }

    // Sends what each stream has waiting and tells each what came of it.
    void send(const std::vector<OutgoingStream*>& streams) {
        for (std::size_t first = 0; first < streams.size() && ready_; first += kRingEntries) {
            const std::size_t end = std::min(streams.size(), first + kRingEntries);
            for (std::size_t i = first; i < end; ++i) {
                const auto bytes = streams[i]->unsent();
                io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
                io_uring_prep_send(sqe, streams[i]->native_handle(), bytes.data(), bytes.size(),
                                   MSG_DONTWAIT | MSG_NOSIGNAL);
                io_uring_sqe_set_data64(sqe, i);
            }
            std::size_t submitted = 0;
            while (submitted < end - first) {
                const int n = io_uring_submit(&ring_);
                if (n <= 0) break;
                submitted += static_cast<std::size_t>(n);
            }
            // Each send completes at once: the socket takes what it can or refuses.
            std::size_t reaped = 0;
            for (; reaped < submitted; ++reaped) {
                io_uring_cqe* cqe = nullptr;
                int waited;
                do waited = io_uring_wait_cqe(&ring_, &cqe);
                while (waited == -EINTR);
                if (waited != 0) break;
                const auto i = static_cast<std::size_t>(io_uring_cqe_get_data64(cqe));
                const int result = cqe->res;
                io_uring_cqe_seen(&ring_, cqe);
                streams[i]->batch_sent(result);
            }
            if (submitted < end - first || reaped < submitted) {
                // The kernel takes no more: give the ring up, with what it still holds.
                io_uring_queue_exit(&ring_);
                ready_ = false;
            }
        }
        // What the ring did not send, each stream sends by itself.
        for (OutgoingStream* stream : streams)
            if (stream->in_batch()) stream->batch_sent(0);
    }

private:
    io_uring ring_{};
    bool ready_ = false;
};

Ring& ring() {
    thread_local Ring r;
    return r;
}

thread_local SendBatch* open_batch = nullptr;

}  // namespace

SendBatch::SendBatch() : outer_(open_batch) {
    if (!outer_) open_batch = this;
}

SendBatch::~SendBatch() {
    if (outer_) return;
    open_batch = nullptr;
    submit();
}

SendBatch* SendBatch::current() {
    return open_batch;
}

bool SendBatch::add(OutgoingStream& stream) {
    if (!ring().ready()) return false;
    streams_.push_back(&stream);
    return true;
}

void SendBatch::submit() {
    // A stream dropped since it was added has a closed socket: nothing goes to its number.
    std::erase_if(streams_, [](OutgoingStream* stream) {
        if (stream->sendable()) return false;
        stream->batch_sent(0);
        return true;
    });
    if (!streams_.empty()) ring().send(streams_);
}

}  // namespace ruvo::room
