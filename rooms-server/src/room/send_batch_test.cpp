// Outgoing streams writing through a SendBatch, over real loopback sockets.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>

#include <memory>
#include <string>
#include <vector>

#include "room/outgoing_stream.h"
#include "room/send_batch.h"

namespace ruvo::room {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// A stream on the server's end of a loopback connection, and the peer that reads it.
struct Link {
    // The peer connects before accept is called, so accept returns the server end of this same
    // connection.
    Link(net::io_context& io, tcp::acceptor& acceptor) : peer(io) {
        peer.connect(acceptor.local_endpoint());
        OutgoingStream::Socket server_end(io);
        acceptor.accept(server_end);
        stream = std::make_unique<OutgoingStream>(std::move(server_end));
        // times_full counts the calls of the callback given to start; the second test expects
        // exactly one after a socket fills.
        stream->start([this] { ++times_full; });
    }

    // The payloads of the unmasked text frames that `bytes` of the stream hold.
    static std::vector<std::string> frames(const std::string& bytes) {
        std::vector<std::string> out;
        // Reads only the header forms these tests produce: two bytes with a 7-bit length, or 126
        // followed by a 16-bit big-endian length. Masks and 64-bit lengths are not handled.
        // Example: a 4-byte payload takes 2 + 4 = 6 bytes.
        for (std::size_t at = 0; at + 2 <= bytes.size();) {
            std::size_t size = static_cast<unsigned char>(bytes[at + 1]), head = 2;
            if (size == 126) {
                size = (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
                head = 4;
            }
            out.push_back(bytes.substr(at + head, size));
            at += head + size;
        }
        return out;
    }

    // Reads exactly `bytes` bytes.
    std::string read(std::size_t bytes) {
        std::string got(bytes, '\0');
        // Blocks until the buffer is full, so asking for more bytes than the stream sends hangs
        // the test.
        net::read(peer, net::buffer(got));
        return got;
    }

    std::size_t readable() { return peer.available(); }

    tcp::socket peer;
    std::unique_ptr<OutgoingStream> stream;
    int times_full = 0;
};

class SendBatchTest : public ::testing::Test {
protected:
    std::unique_ptr<Link> link() { return std::make_unique<Link>(io, acceptor); }

    net::io_context io;
    tcp::acceptor acceptor{io, tcp::endpoint(net::ip::address_v4::loopback(), 0)};
};

TEST_F(SendBatchTest, EveryStreamGetsItsFramesInOrderOnceTheBatchCloses) {
    std::vector<std::unique_ptr<Link>> links;
    // 300 streams exceed the ring's 256 entries, so the batch needs two submissions.
    for (int i = 0; i < 300; ++i) links.push_back(link());  // more than one submission takes
    {
        SendBatch batch;
        for (std::size_t i = 0; i < links.size(); ++i) {
            links[i]->stream->write_text({"first ", std::to_string(i)});
            links[i]->stream->write_text({"second"});
        }
    }
    for (std::size_t i = 0; i < links.size(); ++i) {
        const std::string first = "first " + std::to_string(i);
        // Each payload is under 126 bytes, so each frame has a two-byte header: stream 5 reads 2 +
        // 7 + 2 + 6 = 17 bytes.
        const auto got = Link::frames(links[i]->read(2 + first.size() + 2 + 6));
        EXPECT_EQ(got, (std::vector<std::string>{first, "second"})) << "stream " << i;
        EXPECT_EQ(links[i]->stream->waiting_bytes(), 0u);
    }
}

TEST_F(SendBatchTest, WhatAFullSocketDidNotTakeFollowsInOrderWhenItIsWritableAgain) {
    auto slow = link(), quick = link();
    const std::string filler(1000, 'x');
    // About 1005 bytes a frame, so roughly 20 MB waits behind a full socket.
    const int count = 20000;  // far more than loopback's buffers hold
    {
        SendBatch batch;
        for (int i = 0; i < count; ++i) slow->stream->write_text({std::to_string(i), filler});
        quick->stream->write_text({"quick"});
    }
    // The stream reports a full socket once, and keeps the rest of its frames queued.
    EXPECT_EQ(slow->times_full, 1);
    EXPECT_GT(slow->stream->waiting_frames(), 0u);
    // The quick stream's write does not wait for the slow one.
    EXPECT_EQ(Link::frames(quick->read(7)), std::vector<std::string>{"quick"});

    std::string all;
    // Each read frees room in the socket, and resume lets the stream write more; the loop ends
    // once nothing is queued.
    while (slow->stream->waiting_bytes() > 0) {
        std::string chunk(256 * 1024, '\0');
        chunk.resize(slow->peer.read_some(net::buffer(chunk)));
        all += chunk;
        slow->stream->resume();  // as its owner does once the socket is writable again
    }
    while (slow->readable() > 0) all += slow->read(slow->readable());
    const auto got = Link::frames(all);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(got[i], std::to_string(i) + filler) << "frame " << i;
}

TEST_F(SendBatchTest, AStreamDroppedInsideTheBatchWritesNothingAndTheOthersStillDo) {
    auto dropped = link(), kept = link();
    {
        SendBatch batch;
        dropped->stream->write_text({"never"});
        kept->stream->write_text({"kept"});
        // Dropped after its write joined the batch: submit skips a stream that is no longer
        // sendable.
        dropped->stream->drop();
    }
    EXPECT_EQ(Link::frames(kept->read(6)), std::vector<std::string>{"kept"});
    char byte;
    boost::system::error_code ec;
    // Zero bytes with eof: the peer sees the connection end without a single frame byte.
    EXPECT_EQ(dropped->peer.read_some(net::buffer(&byte, 1), ec), 0u);
    EXPECT_EQ(ec, net::error::eof);
}

}  // namespace
}  // namespace ruvo::room
