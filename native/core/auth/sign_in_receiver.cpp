#include "core/auth/sign_in_receiver.h"

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/auth/loopback_peer.h"

namespace ruvo {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// A request must arrive whole within this time; an idle kept-alive connection closes after it.
constexpr std::chrono::seconds kReadLimit{10};
// How long the receiver waits for one reply to be written before it goes on.
constexpr std::chrono::seconds kWriteLimit{2};
constexpr std::size_t kMaxConnections = 128;
constexpr std::uint32_t kMaxHeader = 16 * 1024;
// What a connection holds of a request beyond the body's kept start: the parser bounds the
// header itself, but not a chunk-size line with its extensions or a trailer.
constexpr std::size_t kMaxBuffered = 64 * 1024;

// A body that keeps its first kMaxBridgeBody bytes and reads past the rest.
struct CappedBody {
    struct value_type {
        std::string bytes;
    };
    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
        template <class Buffers>
        std::size_t put(const Buffers& buffers, beast::error_code& ec) {
            ec = {};
            std::size_t size = 0;
            for (const net::const_buffer buffer : beast::buffers_range_ref(buffers)) {
                const std::size_t room = kMaxBridgeBody - body_.bytes.size();
                body_.bytes.append(static_cast<const char*>(buffer.data()), std::min(room, buffer.size()));
                size += buffer.size();
            }
            return size;
        }
        void finish(beast::error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

class Connection;

// What the server's thread and the receiver share.
struct Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<SignInServer::Pending> requests;
};

// Lives on the server's thread only.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<Queue> queue)
        : stream_(std::move(socket)), queue_(std::move(queue)) {}

    void read() {
        awaiting_request_ = true;
        parser_.emplace();
        parser_->header_limit(kMaxHeader);
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());  // the body keeps only its start
        stream_.expires_after(kReadLimit);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    // On the server's thread.
    void write(int status, bool cors, std::string origin, std::shared_ptr<std::promise<void>> written) {
        auto response = std::make_shared<http::response<http::empty_body>>(static_cast<http::status>(status), 11);
        response->set(http::field::content_type, "text/plain; charset=UTF-8");
        if (cors) {
            response->set(http::field::access_control_allow_origin, origin);
            response->set(http::field::access_control_allow_methods, "POST, OPTIONS");
            response->set(http::field::access_control_allow_headers, "Content-Type");
            response->set("Access-Control-Allow-Private-Network", "true");
        }
        response->keep_alive(keep_alive_);
        response->prepare_payload();
        stream_.expires_after(kWriteLimit);
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response, written](beast::error_code ec, std::size_t) {
                              written->set_value();
                              if (!ec && self->keep_alive_) self->read();
                          });
    }

    net::any_io_executor executor() { return stream_.get_executor(); }

    // Still waiting for (the rest of) a request: nothing of it is queued or being answered.
    bool awaiting_request() const { return awaiting_request_ && !closed_; }
    bool closed() const { return closed_; }
    void close() {
        closed_ = true;
        stream_.close();
    }

private:
    void on_read(beast::error_code ec) {
        awaiting_request_ = false;
        if (ec) return;  // closed, timed out or malformed: nothing to answer
        auto& request = parser_->get();
        keep_alive_ = request.keep_alive();
        BridgeRequest read{
            std::string(request.method_string()), std::string(request.target()), {}, std::move(request.body().bytes)};
        for (const auto& field : request) {
            if (beast::iequals(field.name_string(), "origin")) read.origins.emplace_back(field.value());
        }
        {
            std::lock_guard hold(queue_->mutex);
            queue_->requests.push_back({std::move(read), shared_from_this()});
        }
        queue_->arrived.notify_one();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{kMaxBuffered};
    std::optional<http::request_parser<CappedBody>> parser_;
    std::shared_ptr<Queue> queue_;
    bool keep_alive_ = false;
    bool awaiting_request_ = false;
    bool closed_ = false;
};

class BeastSignInServer : public SignInServer {
public:
    BeastSignInServer() : acceptor_(io_) {}

    ~BeastSignInServer() override {
        io_.stop();
        if (thread_.joinable()) thread_.join();
        beast::error_code ignored;
        acceptor_.close(ignored);
        std::lock_guard hold(queue_->mutex);
        queue_->requests.clear();
    }

    Result<bool> start() {
        beast::error_code ec;
        const tcp::endpoint loopback(net::ip::make_address_v4("127.0.0.1"), 0);
        acceptor_.open(loopback.protocol(), ec);
        if (!ec) acceptor_.bind(loopback, ec);
        if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
        if (!ec) port_ = acceptor_.local_endpoint(ec).port();
        if (ec) return Result<bool>::failure(ec.message());
        accept();
        thread_ = std::thread([this] { io_.run(); });
        return true;
    }

    int port() const override { return port_; }

    std::optional<Pending> next(std::chrono::milliseconds limit) override {
        std::unique_lock hold(queue_->mutex);
        if (!queue_->arrived.wait_for(hold, limit, [&] { return !queue_->requests.empty(); })) return std::nullopt;
        Pending pending = std::move(queue_->requests.front());
        queue_->requests.pop_front();
        return pending;
    }

    void reply(const Pending& pending, const BridgeReply& reply, std::string_view sign_in_origin) override {
        auto connection = std::static_pointer_cast<Connection>(pending.connection);
        auto written = std::make_shared<std::promise<void>>();
        auto done = written->get_future();
        net::post(connection->executor(),
                  [connection, status = reply.status, cors = reply.cors, origin = std::string(sign_in_origin),
                   written] { connection->write(status, cors, origin, written); });
        done.wait_for(kWriteLimit);
    }

private:
    void accept() {
        acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
            if (!ec && from_this_user(socket) && make_room()) {
                auto connection = std::make_shared<Connection>(std::move(socket), queue_);
                open_.push_back(connection);
                connection->read();
            }
            accept();
        });
    }

    // Only this user's programs reach the receiver: any local user can connect to the port and
    // read the browser's command line with the ticket, but could then complete the sign-in with
    // an account of their own, or fill the queue to keep the browser out.
    static bool from_this_user(const tcp::socket& socket) {
        beast::error_code ec;
        const tcp::endpoint local = socket.local_endpoint(ec);
        if (ec || !local.address().is_v4()) return false;
        const tcp::endpoint peer = socket.remote_endpoint(ec);
        if (ec || !peer.address().is_v4()) return false;
        const auto owner = loopback_peer_uid(*reinterpret_cast<const sockaddr_in*>(local.data()),
                                             *reinterpret_cast<const sockaddr_in*>(peer.data()));
        return owner && *owner == ::geteuid();
    }

    // At most kMaxConnections stay open. When they are all taken, the oldest one still waiting
    // for its request makes way for the new one, so that connections that never say anything
    // cannot keep the browser out.
    bool make_room() {
        std::erase_if(open_, [](const std::weak_ptr<Connection>& weak) {
            const auto connection = weak.lock();
            return !connection || connection->closed();
        });
        if (open_.size() < kMaxConnections) return true;
        for (const auto& weak : open_) {
            if (const auto connection = weak.lock(); connection && connection->awaiting_request()) {
                connection->close();
                return true;
            }
        }
        return false;
    }

    net::io_context io_;
    tcp::acceptor acceptor_;
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    std::vector<std::weak_ptr<Connection>> open_;  // in the order accepted; the server's thread only
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<SignInServer>> SignInServer::bind() {
    auto server = std::make_unique<BeastSignInServer>();
    if (auto started = server->start(); !started)
        return Result<std::unique_ptr<SignInServer>>::failure(started.error());
    return std::unique_ptr<SignInServer>(std::move(server));
}

Result<std::string> run_auth_bridge(std::string expected_ticket, std::unique_ptr<SignInServer> server,
                                    std::string_view sign_in_origin, std::chrono::milliseconds wait,
                                    std::stop_token ending) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline && !ending.stop_requested()) {
        const auto pending = server->next(kBridgePoll);
        if (!pending) continue;
        const BridgeReply reply = judge_bridge_request(pending->request, expected_ticket, sign_in_origin);
        server->reply(*pending, reply, sign_in_origin);
        if (reply.id_token) return *reply.id_token;
    }
    return Result<std::string>::failure("timeout");
}

}  // namespace ruvo
